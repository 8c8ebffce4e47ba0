// The core and the window's process as the rest of the machine sees them:
// which of the two the kernel ends when memory runs out.
#include "E2eTest.h"

#include <fstream>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

// A number a /proc/PID file holds, or -10000 when it cannot be read.
long ProcNumber(pid_t pid, const std::string& file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    long n = -10000;
    in >> n;
    return n;
}

class CoreGuardE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }
};

TEST_F(CoreGuardE2e, TheWindowRanksAboveTheCoreForTheOomKiller) {
    Brask brask(PasswordStart(kPassword));
    ASSERT_NE(WaitLocked(brask), 0u);
    const pid_t window = brask.WindowPid();
    ASSERT_GT(window, 0);
    const long core = ProcNumber(brask.pid(), "oom_score_adj");
    ASSERT_NE(core, -10000);
    EXPECT_GT(ProcNumber(window, "oom_score_adj"), core);
}

}  // namespace
}  // namespace e2e
