// Where a program's instances on one display meet: a local socket in a folder
// of the user's own.  Plain C++ and libc, so that a process can use it before
// it loads anything larger.  Nothing here knows the program that uses it.
#pragma once

#include <string>

namespace session {

// The X server a display name points at, in one spelling: the screen is
// dropped and the local forms agree (":0", ":0.0", "unix:0" and
// "unix:0.1" are all ":0"); a display on another host keeps its host
// ("remote:0.0" is "remote:0").  "" for a name that is not a display name.
std::string NormaliseDisplay(const std::string& display);

// A Wayland display's name given where an X display name goes:
// "wayland:" and the compositor's socket name ($WAYLAND_DISPLAY).
constexpr const char* kWaylandPrefix = "wayland:";

// <folder>/<name>-<display>.socket (a Wayland display's is
// <name>-wayland-<socket name>.socket), the folder being
// rt::PrivateRuntimeFolder (platform/runtime/RuntimeFolder.h).  Characters
// other than letters, digits, "." and "-" become "_" (":0" gives "_0"); a
// long display name is cut and hashed (rt::ShortPlainName), so that the file
// name stays short.  The path may be
// longer than a socket address holds: SocketAddress.h reaches it.  "" when
// there is no such folder or the display name is not one.
std::string LocalSocketPath(const std::string& name, const std::string& display);

}  // namespace session
