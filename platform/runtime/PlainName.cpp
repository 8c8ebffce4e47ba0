/*
 * Copies a name byte by byte into the caller's buffer, so a two-byte UTF-8 letter gives two
 * underscores.
 */
#include "platform/runtime/PlainName.h"

namespace rt {

void PlainName(const char* s, char* out, std::size_t size) {
    if (size == 0) return;
    std::size_t n = 0;
    // Room stays for the terminator: size 4 takes three bytes.
    for (; *s && n + 1 < size; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        out[n++] = plain ? static_cast<char>(c) : '_';
    }
    out[n] = '\0';
}

}  // namespace rt
