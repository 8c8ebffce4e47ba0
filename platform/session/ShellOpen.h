// Opens a document or address with the desktop's opener.
#pragma once

#include <string>

#include "platform/win32/SystemCalls.h"

namespace session {

// Runs `xdg-open target` directly (no shell; the first xdg-open on PATH),
// detached (DetachedStart.h); true when it started.
bool OpenWithDesktop(const std::string& target);

// ShellExecuteA's answer for a file opened that way: above 32 when the
// opener started, ERROR_FILE_NOT_FOUND (2) when it did not or there is no
// file.
win32::HINSTANCE ShellExecuteWithDesktop(const char* file);

}  // namespace session
