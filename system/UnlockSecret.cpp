// What opens the lock, as one run of bytes (PasswordFormat.h) that the
// process holding the desktop keeps while it is held, so that a window that
// comes back after a death is opened by the password that locked it,
// whatever happened to the password file meanwhile.
#include <cstdint>

#include "system/GlobalSystem.h"

namespace GlobalSystem {

rt::SecretText UnlockSecret() {
    const std::string_view password = CurrentPassword.View();
    unsigned char length[passwordformat::kLengthBytes];
    passwordformat::PutLength(static_cast<std::uint32_t>(password.size()), length);
    rt::SecretText bytes(std::string_view(reinterpret_cast<const char*>(length), sizeof length));
    bytes.Append(password);
    bytes.Append(PasswordHint);
    return bytes;
}

bool TakeUnlockSecret(std::string_view bytes) {
    constexpr std::size_t k = passwordformat::kLengthBytes;
    if (bytes.size() < k) return false;
    const std::uint32_t n = passwordformat::GetLength(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (n > bytes.size() - k) return false;
    CurrentPassword.Assign(bytes.substr(k, n));
    PasswordHint = std::string(bytes.substr(k + n));
    FirstRun = False;
    return true;
}

}  // namespace GlobalSystem
