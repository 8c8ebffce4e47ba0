// The password file and what opens the lock, as bytes: the one description
// for the program (GlobalSystem) and for the first stage, which reads the
// file before anything else is loaded.  libc only; nothing but constants
// and the small rules over bytes below.
//
// The file: two lines in the ANSI code page, each ending in CR (a LF right
// after it belongs to the line end; a LF alone is a byte of the line): the
// password with every code raised by kScrambleOffset, and the hint in clear.
// Only the first two lines are read, each up to kMaxLineBytes: a longer
// first line is no password, a longer hint is cut.  A line that is not
// there is empty.
//
// What opens the lock (the password and the hint as one run of bytes, kept
// by the process that holds the desktop): the password's length in UTF-8
// bytes, four bytes with the lowest first, then the password and the hint,
// both in UTF-8.
//
// A blank password (none, or spaces only) is no password: a blank field is
// never taken by Unlock, so no typed entry would open a lock it made.  A
// file whose password line is blank gives no password, and none is set.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace passwordformat {

constexpr int16_t kScrambleOffset = 7;
constexpr size_t kMaxLineBytes = 64 * 1024;
constexpr size_t kLengthBytes = 4;

constexpr void PutLength(uint32_t n, unsigned char out[kLengthBytes]) {
    for (size_t i = 0; i < kLengthBytes; ++i) out[i] = static_cast<unsigned char>((n >> (8 * i)) & 0xff);
}

// Blank: no byte but the space character (the same in the code page and in
// UTF-8).  The window's fields are blank by the same rule.
template <typename Byte>
constexpr bool IsBlank(const Byte* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != ' ') return false;
    return true;
}

constexpr uint32_t GetLength(const unsigned char in[kLengthBytes]) {
    uint32_t n = 0;
    for (size_t i = kLengthBytes; i-- > 0;) n = (n << 8) | in[i];
    return n;
}

}  // namespace passwordformat
