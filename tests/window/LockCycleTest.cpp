// The lock cycle: Unlock, Lock System and Help, the password field's handlers
// and the lock primitives beneath them, seen through the simulated machine.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "support/BraskFixture.h"
#include "support/Wait.h"

using namespace testsupport;
using GlobalSystem::False;
using GlobalSystem::True;

namespace {

// Drives the window with keys and clicks, then checks what it shows and which calls reached the
// simulated machine. A test writes a password file before the window starts, and most clear the
// call log just before the action they measure, because starting and typing lock as well. The
// named tests look at the order of calls, the pause, the confinement and the change mode, while
// the Cycle table puts many short inputs through one shared list of final checks. The global
// KeepUnlocked ties them together: while it is True, LockSystem does nothing, so a test that needs
// it asserts it first.
class LockCycle : public BraskFixture {
protected:
    // The file has to exist before Start, since a start without one puts the window in its
    // first-password mode. The window comes up locked, so a test begins from a running screen
    // saver and a confined cursor.
    void StartWith(const std::string& password, const std::string& hint = "the usual") {
        WritePasswordFile(password, hint);
        Start();
    }
    // Describes the plain lock only. In change mode cmdExit reads "&Cancel" and stays enabled, so
    // a test has to leave that mode before calling this.
    void ExpectLockedWindow() {
        frmBrask& w = W();
        EXPECT_TRUE(sim->ScreenSaverRunning());
        // WindowRect() is read now, while the clip dates from the last lock. A window resized
        // since then fails here until something locks it again.
        EXPECT_EQ(sim->CursorClip(), WindowRect());
        EXPECT_EQ(w.cmdLock->Caption(), "&Help");
        // The same button serves both states: locked it offers the hint as "&Help", unlocked it
        // reads "&Lock System". It must stay enabled when the other three go off, or the hint
        // could not be reached.
        EXPECT_TRUE(w.cmdLock->Enabled());
        EXPECT_FALSE(w.cmdExit->Enabled());
        EXPECT_FALSE(w.cmdChangePass->Enabled());
        EXPECT_FALSE(w.cmdSendToSystemTray->Enabled());
    }
};

TEST_F(LockCycle, UnlockReleasesTheDesktopInOrder) {
    StartWith("Secret");
    frmBrask& w = W();
    Type("Secret");
    // The key releases while "Secret" is being typed lock the machine too. Clearing the log here
    // leaves only the calls made by the click.
    sim->ClearLog();
    Click(w.cmdUnlock);
    // Compares the whole list, so a missing, extra or reordered call fails even when the end state
    // below is right.
    EXPECT_EQ(Calls(), UnlockLines());
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_FALSE(sim->CursorConfined());
    EXPECT_EQ(w.Label1->Caption(), kAccepted);
    EXPECT_EQ(w.Label1->ForeColor(), kButtonText);
    EXPECT_EQ(w.cmdLock->Caption(), "&Lock System");
    // Covers the buttons a lock disables as well as the two it leaves alone. The name is streamed
    // because a failure inside the loop would not otherwise tell which button it was.
    for (forms::CommandButton* b : {w.cmdLock, w.cmdExit, w.cmdChangePass, w.cmdSendToSystemTray, w.cmdUnlock}) {
        EXPECT_TRUE(b->Visible()) << b->Name();
        EXPECT_TRUE(b->Enabled()) << b->Name();
    }
    EXPECT_EQ(w.cmdSendToSystemTray->Caption(), "Goto &Tray");
    // Unlocking leaves the entry in the field, so a later key release or returning focus still has
    // a text to compare with the stored password.
    EXPECT_EQ(w.txtPassword->Text(), "Secret");
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Unlock");
}

// A wrong password: the desktop is held at once and throughout the pause
// of a second and a half, nothing else is paused, and afterwards it is held
// still, the wrong password selected whole in the field, which has the focus.
TEST_F(LockCycle, WrongPasswordPausesWithTheDesktopHeld) {
    StartWith("Secret");
    frmBrask& w = W();
    Type("wrong");
    std::vector<std::pair<bool, bool>> heldWhilePausing;  // the flag, the confinement
    sim->onSleep = [&](win32::DWORD) {
        heldWhilePausing.emplace_back(sim->ScreenSaverRunning(),
                                      sim->CursorConfined() && sim->CursorClip() == WindowRect());
    };
    Click(w.cmdUnlock);
    sim->onSleep = nullptr;
    EXPECT_EQ(heldWhilePausing, (std::vector<std::pair<bool, bool>>{{true, true}}))
        << "not one pause with the desktop held";
    EXPECT_EQ(sim->TotalSleep(), 1500u);
    ExpectLockedWindow();
    EXPECT_EQ(w.txtPassword->Text(), "wrong");
    EXPECT_EQ(w.txtPassword->SelStart(), 0);
    EXPECT_EQ(w.txtPassword->SelLength(), 5);
    EXPECT_TRUE(w.txtPassword->HasFocus());
}

// What the pause shows: the lock before it has already replaced "Incorrect
// Password" with "System Locked"; only while KeepUnlocked is set (the field
// changed without a key release) does "Incorrect Password" stay up.
TEST_F(LockCycle, StatusDuringThePause) {
    StartWith("Secret");
    frmBrask& w = W();
    std::string status;
    bool locked = false;
    // The hook runs inside the click, at the moment of the pause. After Click returns, the later
    // locks have already run and this middle state can no longer be seen. It stays installed for
    // the second click below, which overwrites both variables.
    sim->onSleep = [&](win32::DWORD) {
        status = w.Label1->Caption();
        locked = sim->ScreenSaverRunning();
    };
    Type("wrong");
    Click(w.cmdUnlock);
    EXPECT_EQ(status, kSystemLocked);
    EXPECT_TRUE(locked);

    TabTo(w.txtPassword);
    // The field still holds "wrong". Selecting it all lets the typed "Secret" replace it; without
    // this the entry would not be the exact password and Enter would not set KeepUnlocked.
    Key(Qt::Key_A, Qt::ControlModifier);
    Type("Secret");
    Key(Qt::Key_Return);
    ASSERT_EQ(GlobalSystem::KeepUnlocked, True);
    // SetText changes the field without a key release, so the password handler does not see the
    // new text before the click and KeepUnlocked is still True when the pause begins.
    w.txtPassword->SetText("pasted");
    Click(w.cmdUnlock);
    EXPECT_EQ(status, kIncorrect);
    EXPECT_FALSE(locked);
}

TEST_F(LockCycle, KeepUnlockedStopsLockSystemEntirely) {
    StartWith("Secret");
    frmBrask& w = W();
    Type("Secret");
    Key(Qt::Key_Return);
    ASSERT_EQ(GlobalSystem::KeepUnlocked, True);
    ASSERT_FALSE(sim->ScreenSaverRunning());
    // Drops the locks from typing and the release by Enter, so that an empty log at the end means
    // nothing at all was called.
    sim->ClearLog();
    // Key releases that leave the field as it is run LockSystem, which must
    // not touch anything.
    Key(Qt::Key_End);
    // End and Left move the caret but leave "Secret" intact, so the field still matches when each
    // key is released.
    Key(Qt::Key_Left);
    // Called directly as well, to show that the check on KeepUnlocked sits in LockSystem itself
    // and does not depend on the key handler.
    GlobalSystem::LockSystem();
    // Stronger than the state checks that follow: a lock undone at once by a release would leave
    // the same state but not an empty log.
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_FALSE(sim->CursorConfined());
    EXPECT_EQ(w.Label1->Caption(), kAccepted);
    EXPECT_EQ(w.cmdLock->Caption(), "&Lock System");
    EXPECT_TRUE(w.cmdExit->Enabled());
    EXPECT_TRUE(w.cmdChangePass->Enabled());
    EXPECT_TRUE(w.cmdSendToSystemTray->Enabled());
}

// The confinement is the window's rectangle when LockSystem runs; a later
// change of the window's size leaves it until the next call.
TEST_F(LockCycle, ConfinementIsTakenAtTheMomentOfTheCall) {
    StartWith("Secret");
    frmBrask& w = W();
    // Keeps the rectangle of the starting size, against which the clip is compared once the window
    // has grown.
    const win32::RECT at1800 = WindowRect();
    ASSERT_EQ(sim->CursorClip(), at1800);
    w.Form().SetHeight(2750);
    Flush();
    const win32::RECT at2750 = WindowRect();
    // Makes sure the resize really reached the window. With equal rectangles the two checks below
    // could not tell an old confinement from a new one.
    ASSERT_GT(at2750.bottom, at1800.bottom);
    EXPECT_EQ(sim->CursorClip(), at1800);
    Click(w.cmdLock);  // Help locks again
    EXPECT_EQ(sim->CursorClip(), at2750);
}

// While a password is changed cmdExit reads "&Cancel": a lock from the
// old-password field leaves it usable, and Cancel still works.
TEST_F(LockCycle, CancelStaysUsableWhileLockedInChangeMode) {
    StartWith("Secret");
    frmBrask& w = W();
    Type("Secret");
    Click(w.cmdUnlock);
    // Change mode makes the window taller and puts the focus in the old-password field, so the "x"
    // typed below lands there without a TabTo.
    Click(w.cmdChangePass);
    ASSERT_TRUE(w.txtPassword->HasFocus());
    sim->ClearLog();
    Type("x");  // not the stored password: the key release locks
    // Taken in the enlarged window, because the lock confines the cursor to the size the window
    // has at that moment.
    const win32::RECT at2750 = WindowRect();
    EXPECT_EQ(Calls(), LockLines(at2750));
    EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
    EXPECT_EQ(w.cmdExit->Caption(), "&Cancel");
    EXPECT_TRUE(w.cmdExit->Enabled());
    EXPECT_FALSE(w.cmdChangePass->Enabled());
    EXPECT_FALSE(w.cmdSendToSystemTray->Enabled());
    EXPECT_EQ(w.cmdLock->Caption(), "&Help");
    // The lock sets the caption of this button even though change mode hides it, so the caption is
    // already right when the button comes back.
    EXPECT_FALSE(w.cmdLock->Visible());
    EXPECT_EQ(w.txtPassword->PasswordChar(), u'*');
    EXPECT_TRUE(sim->ScreenSaverRunning());

    // Cancel does three things that are checked here: it shrinks the window, empties the field and
    // locks again. The new lock is needed because the old clip still covers the taller rectangle.
    Click(w.cmdExit);
    EXPECT_EQ(w.Form().Height(), 1800);
    EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Unlock");
    EXPECT_EQ(w.txtPassword->Text(), "");
    EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
    // Locked again, now with the rectangle of the smaller window.
    EXPECT_EQ(sim->CursorClip(), WindowRect());
    // Shows that the clip check above could not have passed with the confinement left over from
    // change mode.
    EXPECT_NE(WindowRect(), at2750);
    // With the caption back to "E&xit", the exemption for Cancel ends and the button is disabled
    // like the others.
    ExpectLockedWindow();
}

// After a change the status is black; a wrong password puts the button-text
// colour back before its prompt.
TEST_F(LockCycle, WrongPasswordRestoresButtonTextColour) {
    StartWith("Secret");
    frmBrask& w = W();
    Type("Secret");
    Click(w.cmdUnlock);
    Click(w.cmdChangePass);
    // The old password comes first, then the new one twice. From the click on Unlock below, the
    // stored password is "Other1".
    Type("Secret");
    TabTo(w.txtConfirmPassword);
    Type("Other1");
    TabTo(w.ConfirmPass2);
    Type("Other1");
    Click(w.cmdUnlock);
    ASSERT_EQ(w.Label1->Caption(), kUnlockedText);
    ASSERT_EQ(w.Label1->ForeColor(), kBlack);
    // Lock System also brings the focus back to the password field, which is why "wrong" can be
    // typed below without a TabTo.
    Click(w.cmdLock);  // Lock System: the colour stays
    EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
    EXPECT_EQ(w.Label1->ForeColor(), kBlack);
    Type("wrong");
    Click(w.cmdUnlock);
    // The prompt that restores the colour is not what remains on screen. The closing lock replaces
    // its text with the locked status but keeps its colour.
    EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
    EXPECT_EQ(w.Label1->ForeColor(), kButtonText);
    ExpectLockedWindow();
}

TEST_F(LockCycle, AccessKeyUnlocks) {
    StartWith("Secret");
    frmBrask& w = W();
    Type("Secret");
    // The "&" in "&Unlock" makes U the access key, pressed with Alt. The button may act only after
    // the key event has returned, hence the wait of up to 2000 ms. Its result is dropped because
    // the check after it reports a timeout together with the actual caption.
    Key(Qt::Key_U, Qt::AltModifier);
    (void)testsupport::WaitUntil([&] { return w.Label1->Caption() == kAccepted; }, 2000);
    EXPECT_EQ(w.Label1->Caption(), kAccepted);
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_EQ(w.cmdLock->Caption(), "&Lock System");
}

// ---- The edge cases of the lock cycle, as one table --------------------------

struct CycleCase {
    const char* name;
    std::string stored;
    std::string hint;
    // Runs after the window has started and the log has been cleared. The fixture supplies the
    // keys and clicks, the window the controls to aim at.
    std::function<void(BraskFixture&, frmBrask&)> act;
    // Expected afterwards.
    bool locked;
    GlobalSystem::Flag keepUnlocked;
    std::string status;
    forms::OleColor colour;
    // Stated apart from locked because the two can disagree: wrong_while_keep_unlocked ends with
    // the desktop free and the button reading "&Help".
    std::string lockCaption;
    std::string field;
    bool unlockEnabled;
    // Being the default button does not follow from being enabled. After lock_system_click Unlock
    // is disabled and is still the default.
    bool unlockIsDefault;
    bool focusInField;
    // nullopt skips the check, for rows where the selection is not the point.
    std::optional<std::pair<int, int>> selection;  // SelStart, SelLength
    // A -1 comes from a lock and a 0 from a release. Folding makes the number of key releases
    // irrelevant: typing "wrong" and failing to unlock locks many times over and still gives {-1}.
    std::vector<int> flags;                        // the screen-saver flags set during act, repeats folded
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CycleCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

// Each row gets a fixture of its own, so the window, the log and the file do not carry over from
// one row to the next.
class Cycle : public LockCycle, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(Cycle, EndsAsStated) {
    const CycleCase& c = GetParam();
    WritePasswordFile(c.stored, c.hint);
    Start();
    frmBrask& w = W();
    sim->ClearLog();
    c.act(*this, w);

    EXPECT_EQ(sim->ScreenSaverRunning(), c.locked);
    EXPECT_EQ(sim->CursorConfined(), c.locked);
    if (c.locked) {
        EXPECT_EQ(sim->CursorClip(), WindowRect());
    }
    EXPECT_EQ(GlobalSystem::KeepUnlocked, c.keepUnlocked);
    EXPECT_EQ(w.Label1->Caption(), c.status);
    EXPECT_EQ(w.Label1->ForeColor(), c.colour);
    EXPECT_EQ(w.cmdLock->Caption(), c.lockCaption);
    EXPECT_TRUE(w.cmdLock->Visible());
    EXPECT_TRUE(w.cmdLock->Enabled());
    for (forms::CommandButton* b : {w.cmdExit, w.cmdChangePass, w.cmdSendToSystemTray})
        EXPECT_EQ(b->Enabled(), !c.locked) << b->Name();
    EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Unlock");
    EXPECT_EQ(w.txtPassword->Text(), c.field);
    EXPECT_EQ(w.cmdUnlock->Enabled(), c.unlockEnabled);
    EXPECT_EQ(w.Form().DefaultButton() == w.cmdUnlock, c.unlockIsDefault);
    EXPECT_EQ(w.txtPassword->HasFocus(), c.focusInField);
    if (c.selection) {
        EXPECT_EQ(w.txtPassword->SelStart(), c.selection->first);
        EXPECT_EQ(w.txtPassword->SelLength(), c.selection->second);
    }
    EXPECT_EQ(ScreenSaverFlags(), c.flags);
    EXPECT_EQ(w.Form().Height(), 1800);
    EXPECT_TRUE(boxes.empty());
}

using F = BraskFixture;
using W_ = frmBrask;
// References to the literals themselves, which each row then copies into its std::string fields.
const auto& kHelp = "&Help";
const auto& kLock = "&Lock System";

INSTANTIATE_TEST_SUITE_P(Edges, Cycle,
                         ::testing::Values(
                             // Accepted ignoring case, but the Enter release compares exactly and
                             // locks again.
                             CycleCase{.name = "other_case_by_enter",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_&) {
                                               f.Type("SECRET");
                                               f.Key(Qt::Key_Return);
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "SECRET",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1, 0, -1}},
                             // By mouse there is no release in the field: it stays unlocked.
                             CycleCase{.name = "other_case_by_mouse",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_& w) {
                                               f.Type("SECRET");
                                               f.Click(w.cmdUnlock);
                                           },
                                       .locked = false,
                                       .keepUnlocked = False,
                                       .status = kAccepted,
                                       .colour = kButtonText,
                                       .lockCaption = kLock,
                                       .field = "SECRET",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = false,
                                       .selection = std::nullopt,
                                       .flags = {-1, 0}},
                             CycleCase{.name = "exact_by_enter",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_&) {
                                               f.Type("Secret");
                                               f.Key(Qt::Key_Return);
                                           },
                                       .locked = false,
                                       .keepUnlocked = True,
                                       .status = kAccepted,
                                       .colour = kButtonText,
                                       .lockCaption = kLock,
                                       .field = "Secret",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1, 0}},
                             // Erased at one stroke after the exact password: no lock, Unlock off.
                             CycleCase{.name = "erase_to_blank",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_&) {
                                               f.Type("Secret");
                                               f.Key(Qt::Key_Return);
                                               f.Key(Qt::Key_A, Qt::ControlModifier);
                                               f.Key(Qt::Key_Backspace);
                                           },
                                       .locked = false,
                                       .keepUnlocked = True,
                                       .status = kAccepted,
                                       .colour = kButtonText,
                                       .lockCaption = kLock,
                                       .field = "",
                                       .unlockEnabled = false,
                                       .unlockIsDefault = false,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1, 0}},
                             CycleCase{.name = "spaces_only",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act = [](F& f, W_&) { f.Type("   "); },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "   ",
                                       .unlockEnabled = false,
                                       .unlockIsDefault = false,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1}},
                             // A non-blank field turns Unlock into the default button; blanking it
                             // takes the role away.
                             CycleCase{.name = "blank_again",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_&) {
                                               f.Type("x");
                                               f.Key(Qt::Key_Backspace);
                                               f.Type(" ");
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = " ",
                                       .unlockEnabled = false,
                                       .unlockIsDefault = false,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1}},
                             // The comparisons take the whole text, spaces included.
                             CycleCase{.name = "spaces_count_in_compare",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_& w) {
                                               f.Type(" Secret");
                                               f.Click(w.cmdUnlock);
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = " Secret",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::make_pair(0, 7),
                                       .flags = {-1}},
                             // Wrong by mouse: the focus comes back with the whole text selected.
                             CycleCase{.name = "wrong_by_mouse",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_& w) {
                                               f.Type("wrong");
                                               f.Click(w.cmdUnlock);
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "wrong",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::make_pair(0, 5),
                                       .flags = {-1}},
                             // Wrong by Enter: the field keeps the focus and its (empty) selection.
                             CycleCase{.name = "wrong_by_enter",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_&) {
                                               f.Type("wrong");
                                               f.Key(Qt::Key_Return);
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "wrong",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::make_pair(5, 0),
                                       .flags = {-1}},
                             // The field changed without a key release (as a mouse paste does)
                             // while KeepUnlocked is set: neither lock does anything.
                             CycleCase{.name = "wrong_while_keep_unlocked",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_& w) {
                                               f.Type("Secret");
                                               f.Key(Qt::Key_Return);
                                               w.txtPassword->SetText("pasted");
                                               f.Click(w.cmdUnlock);
                                           },
                                       .locked = false,
                                       .keepUnlocked = True,
                                       .status = kEnterPassword,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "pasted",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::make_pair(0, 6),
                                       .flags = {-1, 0}},
                             CycleCase{.name = "help_shows_hint",
                                       .stored = "Secret",
                                       .hint = "the usual",
                                       .act = [](F& f, W_& w) { f.Click(w.cmdLock); },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = "the usual",
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "",
                                       .unlockEnabled = false,
                                       .unlockIsDefault = false,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1}},
                             CycleCase{.name = "help_with_empty_hint",
                                       .stored = "Secret",
                                       .hint = "",
                                       .act = [](F& f, W_& w) { f.Click(w.cmdLock); },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = "",
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "",
                                       .unlockEnabled = false,
                                       .unlockIsDefault = false,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1}},
                             // The next key release clears ShowHint and shows the plain status.
                             CycleCase{.name = "help_then_key",
                                       .stored = "Secret",
                                       .hint = "the usual",
                                       .act =
                                           [](F& f, W_& w) {
                                               f.Click(w.cmdLock);
                                               f.Type("a");
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "a",
                                       .unlockEnabled = true,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1}},
                             CycleCase{.name = "lock_system_click",
                                       .stored = "Secret",
                                       .hint = "h",
                                       .act =
                                           [](F& f, W_& w) {
                                               f.Type("Secret");
                                               f.Key(Qt::Key_Return);
                                               f.Click(w.cmdLock);
                                           },
                                       .locked = true,
                                       .keepUnlocked = False,
                                       .status = kSystemLocked,
                                       .colour = kButtonText,
                                       .lockCaption = kHelp,
                                       .field = "",
                                       .unlockEnabled = false,
                                       .unlockIsDefault = true,
                                       .focusInField = true,
                                       .selection = std::nullopt,
                                       .flags = {-1, 0, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
