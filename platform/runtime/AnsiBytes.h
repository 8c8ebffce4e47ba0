// The ANSI code page, Windows-1252, one byte at a time, for code with no C++
// runtime (a process that reads ANSI text before anything else is loaded)
// and for the code page's own tables (Runtime.h): the code point each byte
// stands for, and its UTF-8 form.  libc only; nothing but constant data.
#pragma once

#include <stdint.h>

namespace rt {

// The code point of an ANSI byte.  Bytes below 0x80 and from 0xA0 are their
// own code points; 0x80 to 0x9F hold the code page's letters and signs, and
// the five it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// themselves, as on Windows.
constexpr char32_t AnsiCodePoint(unsigned char byte) {
    constexpr char32_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
    };
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char32_t{byte};
}

// The UTF-8 form of an ANSI byte's code point into out (room for 3 bytes:
// no code point of the code page lies above U+FFFF); its length.
constexpr unsigned AnsiByteToUtf8(unsigned char byte, unsigned char out[3]) {
    const char32_t u = AnsiCodePoint(byte);
    if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 3;
}

}  // namespace rt
