#include "platform/session/SocketPath.h"

#include "platform/runtime/PlainName.h"
#include "platform/runtime/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace session {
namespace {

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string Sanitise(const std::string& s) {
    char plain[256];
    rt::PlainName(s.c_str(), plain, sizeof plain);
    return plain;
}

// The display's part of the file name, short whatever the display is
// called.
std::string DisplayPart(const std::string& normal) {
    char part[64];
    rt::ShortPlainName(normal.c_str(), part, sizeof part);
    return part;
}

std::string SocketFolder(const std::string& name) {
    char folder[4096];
    return rt::PrivateRuntimeFolder(name.c_str(), folder, sizeof folder) ? folder : "";
}

}  // namespace

std::string NormaliseDisplay(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return "";
    std::string host = display.substr(0, colon);
    std::string rest = display.substr(colon + 1);
    // "host::0" is DECnet; the server is still display 0 of that host.
    if (!host.empty() && host.back() == ':') host.pop_back();
    if (host == "unix") host.clear();
    const auto dot = rest.find('.');
    const std::string number = rest.substr(0, dot);
    if (!AllDigits(number)) return "";
    // The screen is checked though it is dropped, so ":0." and ":0.x" are refused.
    if (dot != std::string::npos && !AllDigits(rest.substr(dot + 1))) return "";
    // Going through a number drops leading zeros: ":00.1" gives ":0".
    return host + ":" + std::to_string(std::strtoul(number.c_str(), nullptr, 10));
}

std::string LocalSocketPath(const std::string& name, const std::string& display) {
    const bool wayland = display.rfind(kWaylandPrefix, 0) == 0 && display.size() > std::strlen(kWaylandPrefix);
    const std::string normal =
        wayland ? "wayland-" + display.substr(std::strlen(kWaylandPrefix)) : NormaliseDisplay(display);
    if (normal.empty() || name.empty()) return "";
    const std::string folder = SocketFolder(Sanitise(name));
    if (folder.empty()) return "";
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/" + Sanitise(name) + "-" + DisplayPart(normal) + ".socket";
}

}  // namespace session
