// Goto Tray, the icon's mouse messages for a hidden and for a visible window,
// and the tray menu with its handlers, driven through the simulated shell's
// icon and real mouse events in the popup.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <sstream>

#include "support/MenuPointer.h"
#include "support/TrayFixture.h"
#include "support/Wait.h"

using namespace testsupport;
using GlobalSystem::False;
using GlobalSystem::True;

namespace {

// Renders expected shell calls and the window's state as text, so that a test compares one string
// and a failure prints every differing part at once. The members are public because the checks in
// MenuCase are lambdas outside the class and reach them through a Tray reference.
class Tray : public TrayFixture {
public:
    // Builds the log line expected for one icon call. Only the id 100 and the callback message 512
    // are fixed; the result is 1 when the shell takes the call and 0 when it refuses it. Flags are
    // the sum of message 1, icon 2 and tip 4, so an add with all three has 7 and a change of the
    // tip alone has 4.
    static std::string NotifyLine(const char* op, int flags, win32::HICON icon, const std::string& tip, int result) {
        return std::string("Shell_NotifyIconA(") + op + ", id 100, flags " + std::to_string(flags) +
               ", msg 512, icon " + std::to_string(icon) + ", tip \"" + tip + "\") -> " + std::to_string(result);
    }

    // What the window shows: height, status, and every main control.
    std::string Look() {
        // A snapshot taken before and after an action shows that nothing listed here changed.
        // Focus, the form's own visibility and its position are not part of it, so tests that care
        // about those check them separately.
        frmBrask& w = W();
        std::ostringstream s;
        s << "height " << w.Form().Height() << "; status " << w.Label1->Caption() << "; about " << w.fraAbout->Visible()
          << "\n";
        for (forms::Control* c : std::initializer_list<forms::Control*>{
                 w.txtPassword, w.cmdUnlock, w.cmdLock, w.cmdChangePass, w.cmdSendToSystemTray, w.cmdExit,
                 w.txtConfirmPassword, w.ConfirmPass2, w.txtHint}) {
            s << c->Name() << " visible " << c->Visible() << " enabled " << c->Enabled();
            // The caption or the text is added by whichever cast succeeds, so a field that was
            // emptied or a button that was renamed changes the snapshot too, even if its visible
            // and enabled states stay the same.
            if (auto* b = dynamic_cast<forms::CommandButton*>(c)) s << " \"" << b->Caption() << "\"";
            if (auto* t = dynamic_cast<forms::TextBox*>(c)) s << " \"" << t->Text() << "\"";
            s << "\n";
        }
        s << "locked " << Locked() << " confined " << sim->CursorConfined();
        return s.str();
    }
};

// ---- Goto Tray -------------------------------------------------------------------

TEST_F(Tray, GotoTrayAfterTheRightPasswordShowsTheIconWithTheStatusAndHides) {
    StartUnlocked();
    frmBrask& w = W();
    // The flag as Help would have left it.
    GlobalSystem::ShowHint = True;
    const win32::HICON icon = w.Form().Icon().Handle();
    // Without this, a window with no icon would go unnoticed: the comparisons below would match 0
    // with 0.
    ASSERT_NE(icon, 0u);
    // Starting has already written to the log; clearing it here leaves only what the click causes,
    // which the exact comparison of Calls() below depends on.
    sim->ClearLog();
    Click(w.cmdSendToSystemTray);

    EXPECT_FALSE(w.Form().Visible());
    EXPECT_EQ(GlobalSystem::ShowHint, False);
    EXPECT_EQ(Calls(), (std::vector<std::string>{NotifyLine("NIM_ADD", 7, icon, kAccepted, 1)}));
    ASSERT_EQ(sim->Icons().size(), 1u);
    const auto& i = TheIcon();
    EXPECT_EQ(i.tip, kAccepted);
    EXPECT_EQ(i.hIcon, icon);
    EXPECT_EQ(i.uCallbackMessage, 512u);
    EXPECT_FALSE(Locked());
    // Hidden and closed are different states: the form has to survive in the tray so that the icon
    // can bring it back.
    EXPECT_FALSE(w.Form().Closed());
}

// The second add is refused, so the tip set over the visible window stays.
TEST_F(Tray, SecondGotoTrayKeepsTheTipSetOverTheVisibleWindow) {
    StartUnlocked();
    GotoTray();
    // Show Brask leaves the icon in place, which sets up both halves of the test: a mouse move
    // over the visible window can change the tip, and the next Goto Tray meets an id already in
    // use.
    ChooseFromTrayMenu("&Show Brask");
    ASSERT_TRUE(W().Form().Visible());
    EXPECT_FALSE(MouseOnIcon(win32::WM_MOUSEMOVE));
    ASSERT_EQ(TheIcon().tip, "About Brask");
    const win32::HICON icon = W().Form().Icon().Handle();

    sim->ClearLog();
    Click(W().cmdSendToSystemTray);
    EXPECT_FALSE(W().Form().Visible());
    // The add asks for the status as its tip but returns 0, so the shell keeps the old entry
    // whole. The window hides all the same; hiding does not depend on the result.
    EXPECT_EQ(ShellCalls(), (std::vector<std::string>{NotifyLine("NIM_ADD", 7, icon, kAccepted, 0)}));
    EXPECT_EQ(TheIcon().tip, "About Brask");
    EXPECT_EQ(TheIcon().hIcon, icon);
}

// ---- The icon's mouse messages, window hidden --------------------------------------

class TrayHiddenWindow : public Tray, public ::testing::WithParamInterface<win32::UINT> {};

// The parameters leave out 513, the left press that opens the menu, and 518, the right
// double-click that shows the window. A false result from MouseOnIcon together with a null
// lastPopup() means no menu came up.
TEST_P(TrayHiddenWindow, IgnoresTheMouseMessage) {
    StartUnlocked();
    GotoTray();
    const std::string look = Look();
    sim->ClearLog();
    EXPECT_FALSE(MouseOnIcon(GetParam()));
    EXPECT_FALSE(W().Form().Visible());
    EXPECT_EQ(W().Form().lastPopup(), nullptr);
    EXPECT_TRUE(sim->Log().empty()) << sim->Log().front();
    EXPECT_EQ(TheIcon().tip, kAccepted);
    EXPECT_EQ(Look(), look);
}

// Move, left up and double-click, right down and up (a right click alone),
// middle down and up, and messages outside the table.
INSTANTIATE_TEST_SUITE_P(Messages, TrayHiddenWindow,
                         ::testing::Values(512u, 514u, 515u, 516u, 517u, 519u, 520u, 521u, 0x20Au, 1024u),
                         [](const auto& info) { return "message_" + std::to_string(info.param); });

TEST_F(Tray, RightDoubleClickShowsTheHiddenWindowAsItWas) {
    StartUnlocked();
    const std::string look = Look();
    // The position is kept apart because Look() does not contain it.
    const int left = W().Form().Left(), top = W().Form().Top();
    GotoTray();
    sim->ClearLog();
    EXPECT_FALSE(MouseOnIcon(win32::WM_RBUTTONDBLCLK));
    EXPECT_TRUE(W().Form().Visible());
    // Activation comes from the window system some time after the window is shown, so it has to be
    // waited for.
    EXPECT_TRUE(QTest::qWaitForWindowActive(W().Form().widget()));
    EXPECT_EQ(Look(), look);
    EXPECT_EQ(W().Form().Left(), left);
    EXPECT_EQ(W().Form().Top(), top);
    EXPECT_TRUE(ShellCalls().empty());
    EXPECT_EQ(TheIcon().tip, kAccepted);
}

// ---- The icon's mouse messages, window visible -------------------------------------

class TrayVisibleWindow : public Tray, public ::testing::WithParamInterface<win32::UINT> {};

// Here 513 and 518 are among the parameters as well: over a visible window the message number
// makes no difference, and even a left press opens no menu.
TEST_P(TrayVisibleWindow, AnyMessageFocusesUnlockAndSetsTheTip) {
    StartUnlocked();
    GotoTray();
    const win32::HICON icon = TheIcon().hIcon;
    EXPECT_FALSE(MouseOnIcon(win32::WM_RBUTTONDBLCLK));
    ASSERT_TRUE(W().Form().Visible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(W().Form().widget()));
    // The focus is first moved to Exit, otherwise Unlock might hold it already and the check below
    // would prove nothing. The window must be active before this, since Qt gives keyboard focus
    // only within the active window.
    W().cmdExit->SetFocus();
    ASSERT_TRUE(W().cmdExit->HasFocus());
    const std::string look = Look();
    sim->ClearLog();

    EXPECT_FALSE(MouseOnIcon(GetParam())) << "no menu over a visible window";
    EXPECT_EQ(W().Form().lastPopup(), nullptr);
    EXPECT_TRUE(W().cmdUnlock->HasFocus());
    EXPECT_TRUE(W().Form().Visible());
    // One call in all: flags 4 replace the tip alone, and the focus move to Unlock brings no lock
    // calls with it.
    EXPECT_EQ(Calls(), (std::vector<std::string>{NotifyLine("NIM_MODIFY", 4, icon, "About Brask", 1)}));
    EXPECT_EQ(TheIcon().tip, "About Brask");
    EXPECT_EQ(TheIcon().hIcon, icon);
    EXPECT_EQ(Look(), look);
}

INSTANTIATE_TEST_SUITE_P(Messages, TrayVisibleWindow,
                         ::testing::Values(512u, 513u, 514u, 515u, 516u, 517u, 518u, 519u, 520u, 1024u),
                         [](const auto& info) { return "message_" + std::to_string(info.param); });

// With the field empty Unlock is disabled: the tip changes, the focus stays.
TEST_F(Tray, DisabledUnlockLeavesTheFocusWhereItWas) {
    StartUnlocked();
    GotoTray();
    // Locking from the menu shows the window with an empty password field, which is what disables
    // Unlock while the icon stays in the tray.
    ChooseFromTrayMenu("&Lock System");
    frmBrask& w = W();
    ASSERT_TRUE(w.Form().Visible());
    ASSERT_FALSE(w.cmdUnlock->Enabled());
    ASSERT_TRUE(w.txtPassword->HasFocus());
    const std::string look = Look();
    sim->ClearLog();

    EXPECT_FALSE(MouseOnIcon(win32::WM_LBUTTONDOWN));
    EXPECT_TRUE(w.txtPassword->HasFocus());
    EXPECT_FALSE(w.cmdUnlock->HasFocus());
    EXPECT_EQ(TheIcon().tip, "About Brask");
    // Focus arriving at the password field can lock the system, so a handler that moved the focus
    // away and back would show up here as extra calls.
    ASSERT_EQ(Calls().size(), 1u) << "the tip change and no lock from a focus move";
    EXPECT_EQ(Calls()[0].rfind("Shell_NotifyIconA(NIM_MODIFY, id 100, flags 4,", 0), 0u) << Calls()[0];
    EXPECT_EQ(Look(), look);
}

// ---- The tray menu -------------------------------------------------------------------

std::string Describe(QMenu* m) {
    // Writes one line per entry, with a dash for a separator and two blanks before the entries of
    // a submenu. A greyed "Run At Start Up" under Options becomes "  Run At Start Up (grey)".
    // Check marks and shortcuts are noted for the top level only, and only when present, so plain
    // text in the expectation also says that there are none.
    std::string out;
    for (QAction* a : m->actions()) {
        if (a->isSeparator()) {
            out += "-\n";
            continue;
        }
        out += a->text().toStdString() + (a->isEnabled() ? "" : " (grey)") + (a->isCheckable() ? " (check)" : "") +
               (a->shortcut().isEmpty() ? "" : " (shortcut)") + "\n";
        if (a->menu())
            for (QAction* s : a->menu()->actions())
                out += "  " + (s->isSeparator() ? std::string("-") : s->text().toStdString()) +
                       (s->isEnabled() ? "" : " (grey)") + "\n";
    }
    return out;
}

TEST_F(Tray, LeftPressOpensTheMenuAtTheCursorRightAligned) {
    StartUnlocked();
    GotoTray();
    // A known cursor position makes the expected geometry a matter of fixed numbers.
    QCursor::setPos(420, 120);
    std::string entries;
    QRect geometry;
    // Starts as true so that the expectation of false below also fails if the lambda never ran.
    bool defaultEntry = true;
    sim->ClearLog();
    // The lambda works on the open menu, so entries and geometry are copied out there and compared
    // after the menu has closed.
    EXPECT_TRUE(MouseOnIcon(win32::WM_LBUTTONDOWN, [&](QMenu* m) {
        entries = Describe(m);
        geometry = m->geometry();
        defaultEntry = m->defaultAction() != nullptr;
        m->close();
    }));
    EXPECT_EQ(entries,
              "&About \n"
              "-\n"
              "&Show Brask\n"
              "&Lock System\n"
              "Change &Password\n"
              "&Options\n"
              "  Run At Start Up (grey)\n"
              "  Change &Color (grey)\n"
              "  Change &Messages (grey)\n"
              "  Set &Time To Lock (grey)\n"
              "  Set &Quick Access (grey)\n"
              "-\n"
              "E&xit\n");
    EXPECT_FALSE(defaultEntry);
    // QRect::right() is the last column inside the rectangle, left + width - 1. A menu 150 wide
    // ending at the cursor has left 270 and right 419, hence the + 1 to reach 420.
    EXPECT_EQ(geometry.right() + 1, 420) << "the right edge at the cursor";
    EXPECT_EQ(geometry.top(), 120);
    // Closed without a choice: nothing happens.
    EXPECT_FALSE(W().Form().Visible());
    EXPECT_TRUE(sim->Log().empty());
    EXPECT_EQ(TheIcon().tip, kAccepted);
}

TEST_F(Tray, GreyedOptionsCannotBeChosen) {
    StartUnlocked();
    GotoTray();
    const std::string look = Look();
    sim->ClearLog();
    std::vector<std::string> stayedOpen;
    EXPECT_TRUE(MouseOnIcon(win32::WM_LBUTTONDOWN, [&](QMenu* m) {
        QAction* options = Entry(m, "&Options");
        ASSERT_NE(options, nullptr);
        ASSERT_NE(options->menu(), nullptr);
        QMenu* sub = options->menu();
        testsupport::ClickEntry(m, options);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return sub->isVisible(); }, 2000))
            << "a click on Options did not open its submenu";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        for (QAction* a : sub->actions()) {
            testsupport::ClickEntry(sub, a);
            if (sub->isVisible() && m->isVisible()) stayedOpen.push_back(a->text().toStdString());
        }
        sub->close();
        m->close();
    }));
    EXPECT_EQ(stayedOpen, (std::vector<std::string>{"Run At Start Up", "Change &Color", "Change &Messages",
                                                    "Set &Time To Lock", "Set &Quick Access"}));
    EXPECT_FALSE(W().Form().Visible());
    EXPECT_TRUE(sim->Log().empty());
    EXPECT_EQ(Look(), look);
}

// ---- The menu's handlers ---------------------------------------------------------------

struct MenuCase {
    const char* name;
    const char* entry;
    // Gets the fixture after the handler has run, and the snapshot taken before the window went to
    // the tray.
    std::function<void(Tray&, const std::string& lookBefore)> check;
};
// GoogleTest finds this by name and prints the case's name for the parameter instead of its raw
// bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TrayMenuEntry : public Tray, public ::testing::WithParamInterface<MenuCase> {};

// The order matters: the snapshot describes the window before it is hidden, and the log is cleared
// after Goto Tray so that its NIM_ADD does not count among the handler's calls.
TEST_P(TrayMenuEntry, RunsItsHandler) {
    StartUnlocked();
    const std::string look = Look();
    GotoTray();
    sim->ClearLog();
    ChooseFromTrayMenu(GetParam().entry);
    (void)testsupport::WaitUntil([&] { return !QApplication::activePopupWidget(); }, 2000);
    GetParam().check(*this, look);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TrayMenuEntry,
    ::testing::Values(MenuCase{"show_brask", "&Show Brask",
                               [](Tray& t, const std::string& look) {
                                   EXPECT_TRUE(t.W().Form().Visible());
                                   EXPECT_TRUE(QTest::qWaitForWindowActive(t.W().Form().widget()));
                                   EXPECT_EQ(t.Look(), look);
                                   // Showing the window neither touches the icon nor locks,
                                   // although focus may return to a field.
                                   EXPECT_TRUE(t.Calls().empty()) << t.Calls().front();
                               }},
                      MenuCase{"lock_system", "&Lock System",
                               [](Tray& t, const std::string&) {
                                   frmBrask& w = t.W();
                                   EXPECT_TRUE(w.Form().Visible());
                                   EXPECT_TRUE(t.Locked());
                                   EXPECT_EQ(t.sim->CursorClip(), t.WindowRect());
                                   EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
                                   EXPECT_EQ(w.txtPassword->Text(), "");
                                   EXPECT_TRUE(w.txtPassword->HasFocus());
                                   EXPECT_EQ(w.cmdLock->Caption(), "&Help");
                                   EXPECT_FALSE(w.cmdSendToSystemTray->Enabled());
                                   EXPECT_FALSE(w.cmdExit->Enabled());
                                   EXPECT_EQ(w.Form().Height(), 1800);
                                   const auto calls = t.Calls();
                                   const auto lock = t.LockLines(t.WindowRect());
                                   // The iterator arithmetic below needs at least as many calls as
                                   // lock lines; with fewer it would start before the beginning of
                                   // the vector.
                                   ASSERT_GE(calls.size(), lock.size());
                                   // Only the tail is compared: other calls may come first, but
                                   // the lock must be the last thing done, with the rectangle of
                                   // the window as it now stands.
                                   EXPECT_EQ(std::vector<std::string>(calls.end() - lock.size(), calls.end()), lock);
                               }},
                      MenuCase{"change_password", "Change &Password",
                               [](Tray& t, const std::string&) {
                                   frmBrask& w = t.W();
                                   EXPECT_TRUE(w.Form().Visible());
                                   EXPECT_EQ(w.Form().Height(), 2750);
                                   EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok");
                                   EXPECT_EQ(w.cmdExit->Caption(), "&Cancel");
                                   EXPECT_TRUE(w.txtConfirmPassword->Visible());
                                   EXPECT_FALSE(w.cmdLock->Visible());
                                   EXPECT_FALSE(w.cmdChangePass->Visible());
                                   EXPECT_FALSE(w.cmdSendToSystemTray->Visible());
                                   EXPECT_EQ(w.txtPassword->Text(), kOldPlaceholder);
                                   // The password mode shows the window with this flag set and
                                   // without locking, unlike Lock System above.
                                   EXPECT_EQ(GlobalSystem::KeepUnlocked, True);
                                   EXPECT_FALSE(t.Locked());
                               }},
                      MenuCase{"exit", "E&xit",
                               [](Tray& t, const std::string&) {
                                   (void)testsupport::WaitUntil([&] { return t.W().Form().Closed(); }, 2000);
                                   EXPECT_TRUE(t.W().Form().Closed());
                                   EXPECT_TRUE(t.sim->Icons().empty());
                                   EXPECT_FALSE(t.Locked());
                                   EXPECT_FALSE(t.sim->CursorConfined());
                                   EXPECT_TRUE(t.boxes.empty());
                                   const auto calls = t.Calls();
                                   // One call removes the icon and the other four are the unlock
                                   // lines, compared in order below. They are made even though the
                                   // system was already unlocked.
                                   ASSERT_EQ(calls.size(), 5u);
                                   EXPECT_EQ(calls[0].rfind("Shell_NotifyIconA(NIM_DELETE, id 100,", 0), 0u)
                                       << calls[0];
                                   // The last five characters are the blank, the arrow, the blank
                                   // and the result, so this checks that the shell accepted the
                                   // removal without spelling out the icon and tip in between.
                                   EXPECT_EQ(calls[0].substr(calls[0].size() - 5), " -> 1") << calls[0];
                                   EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), t.UnlockLines());
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
