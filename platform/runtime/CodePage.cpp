// The ANSI code page, Windows-1252: each byte's code point (AnsiBytes.h), and
// the way back.
#include <array>
#include <unordered_map>

#include "platform/runtime/AnsiBytes.h"
#include "platform/runtime/Runtime.h"

namespace rt {
namespace {

struct CodePage {
    std::array<char32_t, 256> toUnicode{};
    std::unordered_map<char32_t, unsigned char> fromUnicode;
};

const CodePage& Table() {
    static const CodePage table = [] {
        CodePage t;
        for (unsigned b = 0; b < 256; ++b) {
            t.toUnicode[b] = AnsiCodePoint(static_cast<unsigned char>(b));
            t.fromUnicode.emplace(t.toUnicode[b], static_cast<unsigned char>(b));
        }
        return t;
    }();
    return table;
}

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// Decodes the UTF-8 sequence at s[i]; advances i.  A malformed sequence
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short)
// gives false and i moves past its longest valid-looking start, so that each
// bad stretch counts once.
bool NextCodePoint(const std::string& s, size_t& i, char32_t& u) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i++);
    if (lead < 0x80) {
        u = lead;
        return true;
    }
    int more;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        u = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        u = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        u = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= s.size()) return false;
        const unsigned char c = at(i);
        if (k == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
        u = u << 6 | (c & 0x3F);
        ++i;
    }
    return true;
}

}  // namespace

std::string ToAnsi(const std::string& utf8, bool* lossless) {
    const CodePage& t = Table();
    std::string out;
    out.reserve(utf8.size());
    bool exact = true;
    for (size_t i = 0; i < utf8.size();) {
        char32_t u;
        if (!NextCodePoint(utf8, i, u)) {
            out.push_back('?');
            exact = false;
            continue;
        }
        const auto it = t.fromUnicode.find(u);
        if (it == t.fromUnicode.end()) {
            out.push_back('?');
            exact = false;
        } else {
            out.push_back(static_cast<char>(it->second));
        }
    }
    if (lossless) *lossless = exact;
    return out;
}

std::string FromAnsi(const std::string& ansi) {
    const CodePage& t = Table();
    std::string out;
    out.reserve(ansi.size() * 3);  // no character of the code page takes more
    for (unsigned char b : ansi) AppendUtf8(out, t.toUnicode[b]);
    return out;
}

namespace {

// The capital of a code-page byte, or the byte itself.
unsigned char UpperByte(unsigned char b) {
    if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);  // à..þ, not ÷
    switch (b) {
    case 0x9A: return 0x8A;  // š Š
    case 0x9C: return 0x8C;  // œ Œ
    case 0x9E: return 0x8E;  // ž Ž
    case 0xFF: return 0x9F;  // ÿ Ÿ
    default: return b;
    }
}

}  // namespace

std::string UCase(const std::string& utf8) {
    const CodePage& t = Table();
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        char32_t u;
        if (!NextCodePoint(utf8, i, u)) {
            out.append(utf8, start, i - start);
            continue;
        }
        const auto it = t.fromUnicode.find(u);
        if (it == t.fromUnicode.end())
            out.append(utf8, start, i - start);
        else
            AppendUtf8(out, t.toUnicode[UpperByte(it->second)]);
    }
    return out;
}

SecretText UCase(const SecretText& utf8) {
    std::string in(utf8.View());
    std::string upper = UCase(in);
    SecretText out(upper);
    Wipe(in);
    Wipe(upper);
    return out;
}

bool FitsAnsi(const std::string& utf8) {
    bool lossless = true;
    std::string ansi = ToAnsi(utf8, &lossless);
    Wipe(ansi);
    return lossless;
}

}  // namespace rt
