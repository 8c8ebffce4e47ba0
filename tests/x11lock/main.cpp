// The main of the real-X tests: a private Xvfb, then a QApplication on it
// (xcb).  Suites whose name starts with "Openbox" need the window manager: it
// is started before Qt when only they run, else when the first of them starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "X11LockSupport.h"

namespace x11lock {
testsupport::XServer* server = nullptr;
bool windowManager = false;

bool EnsureWindowManager() {
    if (!windowManager) {
        windowManager = server->StartWindowManager();
        // Started under a running Qt: let both settle before the next window.
        if (windowManager && QCoreApplication::instance()) Pause(500);
    }
    return windowManager;
}
}  // namespace x11lock

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    testsupport::XServer xserver(1280, 1024);
    if (!xserver.ok()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    x11lock::server = &xserver;
    if (GTEST_FLAG_GET(filter).rfind("Openbox", 0) == 0 && !x11lock::EnsureWindowManager()) {
        std::fprintf(stderr, "cannot start openbox\n");
        return 1;
    }
    setenv("DISPLAY", xserver.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("XAUTHORITY");
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    x11lock::server = nullptr;
    return result;
}
