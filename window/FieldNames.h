// What a screen reader calls each field of the lock window.  The password
// field is the old password while a password is being set.
#pragma once

namespace FieldName {
inline constexpr const char* Password = "Password";
inline constexpr const char* OldPassword = "Old password";
inline constexpr const char* NewPassword = "New password";
inline constexpr const char* ConfirmPassword = "Confirm password";
inline constexpr const char* Hint = "Hint";
}  // namespace FieldName
