// The main of the end-to-end tests.  Every test starts its own Xvfb, so
// listing the tests sets nothing up.  With --screenshots=DIR it takes the
// README's pictures instead of running tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace e2e {
int TakeScreenshots(const std::string& folder);
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* prefix = "--screenshots=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            return e2e::TakeScreenshots(argv[i] + std::strlen(prefix));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
