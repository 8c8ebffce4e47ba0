// The runtime tests need no display and no Qt: a plain test main, so that the
// children they fork are ordinary single-threaded processes.
#include <gtest/gtest.h>

#include "platform/runtime/Runtime.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    rt::SetProgramFolder("someapp");
    return RUN_ALL_TESTS();
}
