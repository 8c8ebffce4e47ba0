/*
 * Writes a bus configuration into a fresh folder, starts dbus-daemon on it and reads the address
 * the daemon prints. The constructor waits for a full line, the end of the output or 20 seconds; a
 * daemon that gave no address is stopped at once. The destructor stops the daemon before it
 * removes the folder holding its socket.
 */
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

PrivateBus::PrivateBus(Kind kind) {
    char pattern[] = "/tmp/brask-bus-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    const std::string config = folder_ + "/bus.conf";
    {
        // The block closes the stream, so the whole file is on disk before the daemon reads it.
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
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);  // its notes on resource limits are no test's business
        const std::string option = "--config-file=" + config;
        // With --nofork the daemon remains the process in pid_, the one StopChild has to end.
        execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--nofork", "--nopidfile", "--print-address",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The daemon must hold the only write end; otherwise a failed start would not show as end of
    // output and the loop would run its full 20 seconds.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in steps of 200 ms so that the deadline is checked even when nothing arrives.
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        address_ += c;
    }
    close(fds[0]);
    if (address_.empty() && pid_ > 0) {
        StopChild(pid_);
        pid_ = -1;
    }
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) StopChild(pid_);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

}  // namespace testsupport
