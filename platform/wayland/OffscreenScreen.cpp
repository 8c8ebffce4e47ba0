#include "platform/wayland/OffscreenScreen.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/wayland/ReadablePlatform.h"

namespace wayland {

std::string OffscreenScreenPlatform(QSize size) {
    if (size.isEmpty()) size = QSize(1024, 768);
    char json[512];
    const int n = std::snprintf(json, sizeof json,
                                "{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": false, "
                                "\"screens\": [{\"name\": \"output\", \"x\": 0, \"y\": 0, \"width\": %d, "
                                "\"height\": %d, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}",
                                size.width(), size.height());
    // A file only the platform reads, once, at start: the descriptor stays
    // open for the life of the process.
    const int fd = ::memfd_create("offscreen-screen", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, json, static_cast<size_t>(n)) != n) {
        if (fd >= 0) ::close(fd);
        return std::string();
    }
    return std::string(ReadablePlatform()) + ":configfile=/proc/self/fd/" + std::to_string(fd);
}

}  // namespace wayland
