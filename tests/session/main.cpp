// The main of the session tests: a private system bus for the whole program
// (a login manager stand-in joins it per test), then Qt offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "support/PrivateBus.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    testsupport::PrivateBus bus(testsupport::PrivateBus::Kind::System);
    if (!bus.ok()) {
        std::fprintf(stderr, "session tests: could not start dbus-daemon\n");
        return 1;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
