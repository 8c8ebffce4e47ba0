// The window by keys alone, with real key events on a real server, locked
// and unlocked, with and without a window manager: access keys, Tab, Enter.
// While the desktop is held every key comes through the core, so these are
// what a moved grab or a window that is not Qt's active one would silence.
#include "E2eTest.h"

#include <X11/Xutil.h>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";
const std::string kHint = "the usual";

class KeysE2e : public E2eBase, public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { StartServer(GetParam()); }

    Brask::Options WithPassword() { return PasswordStart(kPassword, kHint); }

    int OuterHeight(Window w) {
        const auto outer = client_->OuterRect(w);
        return outer ? outer->h : -1;
    }

    void Unlock(const std::string& password) {
        Type(password);
        Key("Return");
        ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
    }
};

// Unlocked by Enter, the password changed by keys alone (the old password,
// Tab past Ok and Cancel to the new one, its confirmation and the hint,
// Alt+O), then a second change cancelled by Alt+C.  The old-password field
// locks the desktop on every key until the old password is typed exactly,
// so most of these keys come while the desktop is held.
TEST_P(KeysE2e, APasswordChangeByKeysAloneStoresExactlyTheNewPair) {
    const std::string newPassword = "kumquat9";
    const std::string newHint = "fruit";
    Brask brask(WithPassword());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    Pause(300);
    Unlock(kPassword);

    Key("alt+p");
    ASSERT_TRUE(WaitUntil([&] { return OuterHeight(window) == OuterPx(2750); }, kActMs))
        << "Alt+P did not open the password change";
    Type(kPassword.substr(0, 3));
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs))
        << "a key in the old-password field did not lock";
    Type(kPassword.substr(3));
    for (int i = 0; i < 3; ++i) Key("Tab");
    Type(newPassword);
    Key("Tab");
    Type(newPassword);
    Key("Tab");
    Type(newHint);
    Key("alt+o");
    EXPECT_TRUE(
        WaitUntil([&] { return brask.PasswordFileContent() == PasswordFileBytes(newPassword, newHint); }, kActMs))
        << "stored: " << brask.PasswordFileContent().value_or("(none)");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "saving did not unlock";
    EXPECT_TRUE(WaitUntil([&] { return OuterHeight(window) == OuterPx(1800); }, kActMs));

    Key("alt+p");
    ASSERT_TRUE(WaitUntil([&] { return OuterHeight(window) == OuterPx(2750); }, kActMs));
    Type("x");
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs));
    Key("alt+c");
    EXPECT_TRUE(WaitUntil([&] { return OuterHeight(window) == OuterPx(1800); }, kActMs))
        << "Alt+C did not go back to the normal layout: " << OuterHeight(window);
    EXPECT_TRUE(StaysTrueFor([&] { return client_->KeyboardHeldElsewhere(); }, 300)) << "not locked after Cancel";
    EXPECT_EQ(brask.PasswordFileContent(), PasswordFileBytes(newPassword, newHint));
    Key("ctrl+a");
    Unlock(newPassword);
}

// Help by Alt+H while locked shows the hint in place of "System Locked",
// until the next writer of the status: Help puts the focus in the password
// field, so the release of the key there locks again and says so.  The
// desktop stays held throughout.
TEST_P(KeysE2e, HelpByItsAccessKeyShowsTheHintUntilTheKeyIsReleased) {
    Brask brask(WithPassword());
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    Pause(300);
    const auto locked = StatusPixels(*client_, window);
    ASSERT_FALSE(locked.empty());
    // The key is held down: the server's autorepeat would send a release of
    // its own once its delay (660 ms) is over, which a busy machine reaches.
    ASSERT_EQ(server_->Run({"xset", "r", "off"}), 0);
    ASSERT_TRUE(Xdotool(*server_, {"keydown", "alt+h"}));
    EXPECT_TRUE(WaitUntil([&] { return StatusPixels(*client_, window) != locked; }, kActMs))
        << "Alt+H showed nothing new";
    const auto hint = StatusPixels(*client_, window);
    EXPECT_TRUE(
        StaysTrueFor([&] { return StatusPixels(*client_, window) == hint && client_->KeyboardHeldElsewhere(); }, 500))
        << "the hint did not stay while the key was down, or the desktop was let go";
    ASSERT_TRUE(Xdotool(*server_, {"keyup", "h", "alt"}));
    EXPECT_TRUE(WaitUntil([&] { return StatusPixels(*client_, window) == locked; }, kActMs))
        << "the release did not bring back \"System Locked\"";
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());
}

// Unlocked, Alt+L locks; locked, Shift+Tab and Tab move the focus away from
// the field and back without freeing anything, and the access key Alt+U
// unlocks with the typed password.
TEST_P(KeysE2e, AccessKeysAndTabWorkLockedAndUnlocked) {
    Brask brask(WithPassword());
    ASSERT_NE(WaitLocked(brask), 0u);
    Pause(300);
    Unlock(kPassword);
    Key("alt+l");
    ASSERT_TRUE(WaitUntil([&] { return client_->KeyboardHeldElsewhere(); }, kActMs)) << "Alt+L did not lock";
    Key("shift+Tab");
    Key("Tab");
    Type(kPassword);
    Key("alt+u");
    EXPECT_TRUE(KeyboardFree(kActMs)) << "Alt+U did not unlock";
}

INSTANTIATE_TEST_SUITE_P(Wm, KeysE2e, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWm"; });

}  // namespace
}  // namespace e2e
