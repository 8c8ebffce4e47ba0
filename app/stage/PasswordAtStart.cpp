#include "app/stage/PasswordAtStart.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "app/FirstStart.h"
#include "platform/runtime/AnsiBytes.h"
#include "system/PasswordFormat.h"

namespace stage {
namespace {

using passwordformat::kLengthBytes;

// The lines as they come, decoded straight into what opens the lock.
class Decoder {
public:
    Decoder(unsigned char* to, uint32_t room) : to_(to), room_(room), at_(kLengthBytes) {}

    // One byte of the file, decoded into what opens the lock.
    void Take(unsigned char c) {
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\n') return;
        }
        if (c == '\r') {
            if (line_ == 0) passwordEnd_ = at_;
            afterCr_ = true;
            done_ = ++line_ == 2;
            lineBytes_ = 0;
            return;
        }
        if (lineBytes_ == passwordformat::kMaxLineBytes) {
            // A first line this long is no password; a hint is cut here.
            if (line_ == 0) failed_ = true;
            done_ = true;
            return;
        }
        ++lineBytes_;
        if (line_ == 0) {
            if (c < passwordformat::kScrambleOffset) {
                failed_ = true;
                return;
            }
            c = static_cast<unsigned char>(c - passwordformat::kScrambleOffset);
        }
        unsigned char utf8[3];
        const unsigned n = rt::AnsiByteToUtf8(c, utf8);
        if (at_ + n > room_) {
            failed_ = true;
            return;
        }
        memcpy(to_ + at_, utf8, n);
        at_ += n;
        explicit_bzero(utf8, sizeof utf8);
    }
    bool Wants() const { return !done_ && !failed_; }
    void Fail() { failed_ = true; }
    // The file ended, or no more is read: the whole, or false.
    bool Finish(uint32_t* size) {
        if (line_ == 0) passwordEnd_ = at_;  // a first line with no end
        // A blank password is none: no typed entry would open its lock.
        if (passwordformat::IsBlank(to_ + kLengthBytes, passwordEnd_ - kLengthBytes)) failed_ = true;
        if (failed_) {
            explicit_bzero(to_, at_);
            return false;
        }
        passwordformat::PutLength(passwordEnd_ - static_cast<uint32_t>(kLengthBytes), to_);
        *size = at_;
        return true;
    }

private:
    unsigned char* to_;
    uint32_t room_;
    uint32_t at_;
    uint32_t passwordEnd_ = 0;
    int line_ = 0;
    size_t lineBytes_ = 0;
    bool afterCr_ = false;
    bool done_ = false;
    bool failed_ = false;
};

bool FromFile(void* fd, unsigned char* to, uint32_t room, uint32_t* size) {
    return ReadWhatOpensTheLock(*static_cast<int*>(fd), to, room, size);
}

}  // namespace

bool ReadWhatOpensTheLock(int fd, unsigned char* to, uint32_t room, uint32_t* size) {
    if (room < kLengthBytes) return false;
    Decoder decoder(to, room);
    unsigned char block[4096];
    while (decoder.Wants()) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) decoder.Fail();
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && decoder.Wants(); ++i) decoder.Take(block[i]);
    }
    explicit_bzero(block, sizeof block);
    return decoder.Finish(size);
}

bool KeepPasswordAtStart(core::KeptPassword& kept) {
    int fd = OpenPrivatePasswordFile();
    if (fd < 0) return false;
    const bool made = kept.Make(FromFile, &fd);
    ::close(fd);
    return made;
}

}  // namespace stage
