// Locking asked for from outside, from each state the window can be in: it
// ends shown and locked with the password prompt, leaves an existing lock and
// what is typed into it alone, and refuses before a first password exists.
#include <gtest/gtest.h>

#include <functional>

#include "support/BraskFixture.h"

using namespace testsupport;

namespace {

class LockRequest : public BraskFixture {};

TEST_F(LockRequest, FromEveryUnlockedStateEndsShownAndLockedAtThePrompt) {
    struct Case {
        const char* what;
        const char* password;  // unlocked with it after the start
        std::function<void(LockRequest&)> arrange;
    };
    const Case cases[] = {
        {"unlocked window", "Secret", [](LockRequest&) {}},
        {"hidden behind the icon", "Secret", [](LockRequest& t) { t.Click(t.W().cmdSendToSystemTray); }},
        {"password change under way", "Secret", [](LockRequest& t) { t.Click(t.W().cmdChangePass); }},
        {"About panel up", "Secret",
         [](LockRequest& t) {
             t.Click(t.W().cmdSendToSystemTray);
             t.W().mnuAbout_Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePasswordFile(c.password, "the usual");
        Restart();
        Type(c.password);
        Click(W().cmdUnlock);
        c.arrange(*this);
        ASSERT_FALSE(Locked());
        EXPECT_TRUE(W().LockOnRequest());
        Flush();
        EXPECT_TRUE(Locked());
        EXPECT_TRUE(W().Form().Visible());
        EXPECT_EQ(W().Form().Height(), 1800);
        EXPECT_FALSE(W().fraAbout->Visible());
        EXPECT_EQ(W().cmdUnlock->Caption(), "&Unlock");
        EXPECT_EQ(W().cmdExit->Caption(), "E&xit");
        EXPECT_FALSE(W().cmdExit->Enabled());
        EXPECT_EQ(W().txtPassword->Text(), "");
        EXPECT_TRUE(W().txtPassword->HasFocus());
        EXPECT_EQ(W().cmdLock->Caption(), "&Help");
        // The hint stays hidden: only Help shows it.
        EXPECT_EQ(W().Label1->Caption(), kSystemLocked);
    }
}

TEST_F(LockRequest, ExistingLockAndWhatIsTypedAreLeftAlone) {
    WritePasswordFile("Secret", "the usual");
    Start();
    ASSERT_TRUE(Locked());
    Type("Sec");
    const std::string status = W().Label1->Caption();
    const auto callsBefore = Calls().size();
    EXPECT_TRUE(W().LockOnRequest());
    Flush();
    EXPECT_TRUE(Locked());
    EXPECT_EQ(W().txtPassword->Text(), "Sec");
    EXPECT_EQ(W().Label1->Caption(), status);
    EXPECT_EQ(Calls().size(), callsBefore) << "the lock was applied again";
    Type("ret");
    Click(W().cmdUnlock);
    EXPECT_FALSE(Locked());
}

TEST_F(LockRequest, BeforeTheFirstPasswordNothingHappens) {
    Start();  // no password file: the first-password mode
    const auto callsBefore = Calls();
    const int height = W().Form().Height();
    EXPECT_FALSE(W().LockOnRequest());
    Flush();
    EXPECT_FALSE(Locked());
    EXPECT_EQ(Calls(), callsBefore);
    EXPECT_EQ(W().Form().Height(), height);
    EXPECT_EQ(W().cmdUnlock->Caption(), "&Ok");
}

}  // namespace
