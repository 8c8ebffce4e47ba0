// Opens a document or address with the desktop's opener.
#pragma once

#include <string>

namespace session {

// Runs `xdg-open target` directly (no shell), detached in a session of its
// own; true when it started.
bool OpenWithDesktop(const std::string& target);

}  // namespace session
