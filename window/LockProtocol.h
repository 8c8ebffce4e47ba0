// What `brask --lock` (and a second start of brask) and the running Brask
// say to each other on the local socket: one request line, then the
// answers, one line each.
#pragma once

namespace lockprotocol {

// The program's name for its socket and its sleep delay.
inline constexpr const char* kProgram = "brask";
// The request; anything else on the socket but the show request is ignored.
inline constexpr const char* kRequest = "brask lock 1";
// A second start: the window is to come forward while the desktop is free;
// no answer, the connection is closed.
inline constexpr const char* kShowRequest = "brask show 1";
// The desktop is locked now; the asker keeps waiting.
inline constexpr const char* kLocked = "locked";
// Unlocked again with the password (or the program ended by Exit); last line.
inline constexpr const char* kUnlocked = "unlocked";
// No password has been set yet: nothing was locked; last line.
inline constexpr const char* kNoPassword = "no-password";
// The lock could not be applied; last line.
inline constexpr const char* kNotLocked = "not-locked";

}  // namespace lockprotocol
