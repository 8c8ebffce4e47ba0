// A blank password (none, or spaces only) is opened by no typed entry, so
// none is ever locked with: a password file that holds one holds nothing of
// the desktop and asks for a new password, and a blank new password is
// refused, by keys and by the mouse, with nothing written.  Seen from
// outside, with real key and button events, with and without a window
// manager.
#include "E2eTest.h"

#include <X11/Xutil.h>

namespace e2e {
namespace {

std::string CaseName(const ::testing::TestParamInfo<WmCase>& info) { return CaseName(info.param); }

class BlankPasswordE2e : public E2eBase, public ::testing::TestWithParam<WmCase> {
protected:
    void SetUp() override { StartServer(GetParam().wm); }

    // Another client can take the keyboard and the pointer.
    bool DesktopFree() { return client_->TryGrabKeyboard() == GrabSuccess && client_->TryGrabPointer() == GrabSuccess; }

    int OuterHeight(Window w) {
        const auto outer = client_->OuterRect(w);
        return outer ? outer->h : -1;
    }

    // A box of the program (a viewable window named Brask other than the
    // main one) that has the keyboard focus, within the time an act takes.
    std::optional<Window> FocusedBox(Window main) {
        std::optional<Window> box;
        WaitUntil(
            [&] {
                for (Window w : client_->FindWindows("Brask"))
                    if (w != main && client_->Focus() == w) box = w;
                return box.has_value();
            },
            kActMs);
        return box;
    }

    // The box gone after Return, as a person answers it.
    ::testing::AssertionResult Answer(Window box) {
        Key("Return");
        if (WaitUntil([&] { return !client_->Viewable(box); }, kActMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the box is still there after Return";
    }

    // A click with the first button on the middle of Ok, where Unlock is in
    // the other layouts: 3400 twips in, 480 down, 975 by 375.
    void ClickOk(Window w) {
        const auto r = client_->ClientRect(w);
        ASSERT_TRUE(r);
        const int x = r->x + kBorderPx + (3400 + 975 / 2) / 15, y = r->y + kTitleBarPx + (480 + 375 / 2) / 15;
        ASSERT_TRUE(Xdotool(*server_, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    }
};

// An empty password line and one of spaces: nothing is held on the way to
// the box that says the file holds no password; after it the window asks
// for a new password, and a key typed there locks nothing.
TEST_P(BlankPasswordE2e, ABlankPasswordFileHoldsNothingAndAsksForANewPassword) {
    for (const std::string& bytes : {std::string("\r\nhint\r\n"), PasswordFileBytes("   ", "hint")}) {
        SCOPED_TRACE(bytes[0] == '\r' ? "an empty password line" : "a password line of spaces");
        Brask::Options o;
        o.server = server_.get();
        o.fileBytes = bytes;
        Brask brask(o);
        bool everHeld = false;
        const std::optional<Window> box = WaitForFirstWindow(kStartMs, &everHeld);
        ASSERT_TRUE(box) << "no box; stderr: " << brask.Stderr();
        EXPECT_FALSE(everHeld) << "the keyboard was held on the way to the box";
        EXPECT_TRUE(brask.SaysOnStderr("brask: cannot read the password file " + brask.PasswordFile() +
                                           ": its password line is empty or spaces only",
                                       kActMs))
            << "stderr:\n"
            << brask.Stderr();
        EXPECT_TRUE(StaysTrueFor([&] { return DesktopFree(); }, 300)) << "the desktop is held while the box shows";
        ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *box; }, kActMs)) << "the box has no focus";
        ASSERT_TRUE(Answer(*box));
        const auto window = WaitForMainWindow(*client_, kActMs);
        ASSERT_TRUE(window) << "no window after the box; stderr: " << brask.Stderr();
        EXPECT_TRUE(WaitUntil([&] { return OuterHeight(*window) == OuterPx(2750); }, kActMs))
            << "not the first-password layout";
        Type("a");
        EXPECT_TRUE(StaysTrueFor([&] { return DesktopFree(); }, 500)) << "the desktop is held after the box";
        EXPECT_EQ(brask.PasswordFileContent(), bytes);
    }
}

// Spaces by keys (Tab to Ok, Enter), then empty fields by the mouse: each
// is refused with a box and nothing is written; the first password then
// typed is stored.
TEST_P(BlankPasswordE2e, ABlankFirstPasswordIsRefusedByKeysAndByTheMouse) {
    Brask::Options o;
    o.server = server_.get();
    Brask brask(o);
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << brask.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *window; }, kActMs));
    Pause(300);
    // The focus in the new-password field, its placeholder selected.
    Type("   ");
    Key("Tab");
    Type("   ");
    Key("Tab");
    Type("a hint");
    Key("Tab");
    Key("Return");
    auto box = FocusedBox(*window);
    ASSERT_TRUE(box) << "Enter on Ok brought no box";
    EXPECT_EQ(brask.PasswordFileContent(), std::nullopt) << "a password of spaces was stored";
    ASSERT_TRUE(Answer(*box));
    EXPECT_TRUE(StaysTrueFor([&] { return OuterHeight(*window) == OuterPx(2750); }, 300))
        << "the window left the first-password layout";

    // The fields are back to their placeholders, the new one selected.
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *window; }, kActMs));
    Key("BackSpace");
    Key("Tab");
    Key("BackSpace");
    Key("Tab");
    Type("a hint");
    ClickOk(*window);
    box = FocusedBox(*window);
    ASSERT_TRUE(box) << "a click on Ok brought no box";
    EXPECT_EQ(brask.PasswordFileContent(), std::nullopt) << "an empty password was stored";
    ASSERT_TRUE(Answer(*box));

    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *window; }, kActMs));
    Type("sesame7");
    Key("Tab");
    Type("sesame7");
    Key("Tab");
    Type("a hint");
    Key("alt+o");
    EXPECT_TRUE(
        WaitUntil([&] { return brask.PasswordFileContent() == PasswordFileBytes("sesame7", "a hint"); }, kActMs))
        << "stored: " << brask.PasswordFileContent().value_or("(none)");
}

// In a change, spaces by Enter and then empty fields by the mouse: each is
// refused on the status line, the window keeps the change layout and the
// file its pair; a password then typed is stored.
TEST_P(BlankPasswordE2e, ABlankNewPasswordInAChangeIsRefusedByEnterAndByTheMouse) {
    Brask brask(PasswordStart("sesame7", "hint"));
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);
    Pause(300);
    Type("sesame7");
    Key("Return");
    ASSERT_TRUE(KeyboardFree(kActMs)) << "the password did not open the desktop";
    Key("alt+p");
    ASSERT_TRUE(WaitUntil([&] { return OuterHeight(window) == OuterPx(2750); }, kActMs)) << "no password change";
    const auto stored = brask.PasswordFileContent();
    ASSERT_EQ(stored, PasswordFileBytes("sesame7", "hint"));
    // Refused: the status line says something new, and the layout and the
    // file stay.
    const auto refused = [&](const std::vector<unsigned long>& before) {
        EXPECT_TRUE(WaitUntil([&] { return StatusPixels(*client_, window) != before; }, kActMs))
            << "the status did not change";
        EXPECT_TRUE(StaysTrueFor([&] { return OuterHeight(window) == OuterPx(2750); }, 300))
            << "the window left the change layout";
        EXPECT_EQ(brask.PasswordFileContent(), stored);
    };

    Type("sesame7");
    for (int i = 0; i < 3; ++i) Key("Tab");
    Type("  ");
    Key("Tab");
    Type("  ");
    // A key in the new-password field empties the status line.
    auto before = StatusPixels(*client_, window);
    Key("Return");
    {
        SCOPED_TRACE("spaces, by Enter");
        refused(before);
    }

    // The focus back in the new-password field, its text selected.
    Key("BackSpace");
    Key("Tab");
    Key("BackSpace");
    before = StatusPixels(*client_, window);
    ClickOk(window);
    {
        SCOPED_TRACE("empty, by the mouse");
        refused(before);
    }

    Type("kumquat9");
    Key("Tab");
    Type("kumquat9");
    Key("Tab");
    Type("fruit");
    Key("alt+o");
    EXPECT_TRUE(
        WaitUntil([&] { return brask.PasswordFileContent() == PasswordFileBytes("kumquat9", "fruit"); }, kActMs))
        << "stored: " << brask.PasswordFileContent().value_or("(none)");
}

INSTANTIATE_TEST_SUITE_P(Wm, BlankPasswordE2e,
                         ::testing::Values(WmCase{std::nullopt}, WmCase{testsupport::WindowManager::Openbox}),
                         CaseName);

}  // namespace
}  // namespace e2e
