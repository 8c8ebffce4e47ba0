// What opens the lock, as one run of bytes that the process holding the
// desktop keeps while it is held, so that a window that comes back after a
// death is opened by the password that locked it, whatever happened to the
// password file meanwhile.
#include <cstdint>

#include "system/GlobalSystem.h"

namespace GlobalSystem {

rt::SecretText UnlockSecret() {
    const std::string_view password = CurrentPassword.View();
    const auto n = static_cast<std::uint32_t>(password.size());
    const char length[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
    rt::SecretText bytes(std::string_view(length, 4));
    bytes.Append(password);
    bytes.Append(PasswordHint);
    return bytes;
}

bool TakeUnlockSecret(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (n > bytes.size() - 4) return false;
    CurrentPassword.Assign(bytes.substr(4, n));
    PasswordHint = std::string(bytes.substr(4 + n));
    FirstRun = False;
    return true;
}

}  // namespace GlobalSystem
