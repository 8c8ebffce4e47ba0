/*
 * Turns a string into one fit for a file name, byte by byte; a long one keeps only its start,
 * followed by a hash of the original bytes.
 */
#include "platform/runtime/PlainName.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rt {

void PlainName(const char* s, char* out, std::size_t size) {
    if (size == 0) return;
    std::size_t n = 0;
    // One byte stays free for the terminator: with size 4, "a/bc" becomes "a_b".
    for (; *s && n + 1 < size; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        out[n++] = plain ? static_cast<char>(c) : '_';
    }
    out[n] = '\0';
}

void ShortPlainName(const char* s, char* out, std::size_t size) {
    constexpr std::size_t kMost = 40, kKept = 16;
    PlainName(s, out, size);
    if (std::strlen(s) <= kMost) return;
    // FNV-1a, 64 bits.
    std::uint64_t hash = 14695981039346656037ull;
    // Hashes s itself, not its plain form, where different characters may both have become "_".
    for (const char* p = s; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    char kept[kKept + 1];
    PlainName(s, kept, sizeof kept);
    std::snprintf(out, size, "%s-%016llx", kept, static_cast<unsigned long long>(hash));
}

}  // namespace rt
