// The main of the tray tests: a private X server and a private session bus
// for the whole program, then the real Qt platform (xcb) on that server.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/DesktopPanel.h"
#include "support/PrivateBus.h"
#include "support/XServer.h"
#include "tray/TrayTestEnv.h"

namespace traytest {
testsupport::XServer* gX = nullptr;
}

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(brask);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    testsupport::XServer x(1280, 1024);
    if (!x.ok()) {
        std::fprintf(stderr, "tray tests: could not start Xvfb\n");
        return 1;
    }
    // Panels are docks of a desktop with a window manager (tint2 waits for one).
    if (!x.StartWindowManager()) {
        std::fprintf(stderr, "tray tests: could not start the window manager\n");
        return 1;
    }
    testsupport::PrivateBus bus(testsupport::PrivateBus::Kind::Desktop);
    if (!bus.ok()) {
        std::fprintf(stderr, "tray tests: could not start dbus-daemon\n");
        return 1;
    }
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    traytest::gX = &x;
    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
