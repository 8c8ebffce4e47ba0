#include "support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/XServer.h"

namespace testsupport {

namespace {

// Runs dbus-daemon with the option that names its configuration; its address
// once it listens (20 s at most), empty (and the daemon stopped) when it
// does not.  Given a folder of its own, the services it starts keep their
// runtime files, their settings and their caches there (the accessibility
// bus's switch among them): never the user's own, and writable whoever runs
// the tests.
pid_t LaunchBus(const std::string& configuration, std::string& address, const std::string& ownFolder = "") {
    if (!ownFolder.empty()) {
        std::error_code ec;
        for (const char* sub : {"/home", "/home/.config", "/home/.cache"})
            std::filesystem::create_directories(ownFolder + sub, ec);
    }
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);  // its notes on resource limits are no test's business
        if (!ownFolder.empty()) {
            setenv("XDG_RUNTIME_DIR", ownFolder.c_str(), 1);
            setenv("HOME", (ownFolder + "/home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (ownFolder + "/home/.config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (ownFolder + "/home/.cache").c_str(), 1);
        }
        execlp("dbus-daemon", "dbus-daemon", configuration.c_str(), "--nofork", "--nopidfile", "--print-address",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        address += c;
    }
    close(fds[0]);
    if (address.empty()) {
        StopChild(pid);
        return -1;
    }
    return pid;
}

}  // namespace

PrivateBus::PrivateBus(Kind kind) {
    char pattern[] = "/tmp/brask-bus-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    if (kind == Kind::Desktop) {
        pid_ = LaunchBus("--session", address_, folder_);
        return;
    }
    const std::string config = folder_ + "/bus.conf";
    {
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>"
            << (kind == Kind::System ? "system" : "session")
            << "</type>\n"
               "  <listen>unix:dir="
            << folder_
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    pid_ = LaunchBus("--config-file=" + config, address_);
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) StopChild(pid_);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

}  // namespace testsupport
