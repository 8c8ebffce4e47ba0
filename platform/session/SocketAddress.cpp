#include "platform/session/SocketAddress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace session {

SocketAddress::SocketAddress(const std::string& path) {
    address_.sun_family = AF_UNIX;
    if (path.empty()) return;
    if (path.size() < sizeof address_.sun_path) {
        std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
        ok_ = true;
        return;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string folder = path.substr(0, slash), file = path.substr(slash + 1);
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return;
    const int n =
        std::snprintf(address_.sun_path, sizeof address_.sun_path, "/proc/self/fd/%d/%s", folder_, file.c_str());
    ok_ = n > 0 && static_cast<std::size_t>(n) < sizeof address_.sun_path && !file.empty();
}

SocketAddress::~SocketAddress() {
    if (folder_ >= 0) ::close(folder_);
}

}  // namespace session
