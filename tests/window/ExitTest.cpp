// Exit from the button, its access key and Escape; the first-start good-bye;
// and the notification-icon record that Exit deletes.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstring>

#include "support/BraskFixture.h"
#include "support/Wait.h"

using namespace testsupport;
using GlobalSystem::False;
using GlobalSystem::True;

namespace {

// Checks how the program closes and what its notification-icon record holds. One table crosses
// several start-ups with the presence of a tray icon and runs Exit on each pair; a second shows
// Escape doing nothing under other statuses; a third feeds tips to the record. The tests act
// through the window's controls or the tray routines and read the simulated system's log and
// icons, the message boxes and the global record. The closing tests clear the log between set-up
// and trigger, otherwise the calls made at start would be compared too.
const std::string kGoodByeText = "       Try  Another  Time!      ";
const std::string kGoodByeTitle = "      Good Bye";

// The helpers are public because the lambdas in the case tables act on the fixture from outside
// the class.
class Exit : public BraskFixture {
public:
    bool DeleteLogged() const {
        // Compares only the start of each line, so a refused delete counts as well as one that
        // succeeded.
        for (const auto& l : sim->Log())
            if (l.rfind("Shell_NotifyIconA(NIM_DELETE", 0) == 0) return true;
        return false;
    }
    // The shell knows the icon by its owner, the hidden picture box, together with identifier 100.
    bool IconPresent() { return sim->Icons().count({W().picTray->hWnd(), 100u}) == 1; }
    // Unlocks a normal start with the stored password "Secret".
    void StartUnlocked(bool byEnter) {
        // The file has to exist before Start; without one the window opens asking for a first
        // password.
        WritePasswordFile("Secret", "h");
        Start();
        Type("Secret");
        if (byEnter)
            Key(Qt::Key_Return);
        else
            Click(W().cmdUnlock);
        ASSERT_EQ(W().Label1->Caption(), kAccepted);
        ASSERT_FALSE(sim->ScreenSaverRunning());
    }
};

// ---- Exit where it is offered --------------------------------------------------

struct ExitCase {
    const char* name;
    // Runs on the test's own fixture. An assertion that fails in here ends only this function, so
    // the test body has to check for it.
    std::function<void(Exit&)> setUp;  // ends in a mode that offers Exit
    std::function<void(Exit&)> trigger;
};

struct ExitRow {
    ExitCase c;
    bool icon;
};
// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the row.
void PrintTo(const ExitRow& r, std::ostream* os) { *os << r.c.name << (r.icon ? " with icon" : ""); }

class ExitFrom : public Exit, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(ExitFrom, RemovesIconReleasesLockAndCloses) {
    const ExitRow& row = GetParam();
    row.c.setUp(*this);
    // A fatal failure in the set-up returned only from its lambda; going on would test Exit from
    // the wrong mode.
    if (HasFatalFailure()) return;
    // The same button serves as Cancel while the password is being changed, so the caption proves
    // that Exit is on offer.
    ASSERT_EQ(W().cmdExit->Caption(), "E&xit");
    if (row.icon) {
        W().SendToTray();
        ASSERT_TRUE(IconPresent());
        // The tip of the icon is the status text the window shows at that moment.
        EXPECT_EQ(sim->Icons().begin()->second.tip, W().Label1->Caption());
    }
    boxes.clear();
    // Removes the set-up's calls, and the add made by SendToTray, from what is compared below.
    sim->ClearLog();
    row.c.trigger(*this);
    (void)testsupport::WaitUntil([&] { return W().Form().Closed(); }, 2000);

    // The wait before this drops its result, so a form still open after two seconds is reported
    // here.
    EXPECT_TRUE(W().Form().Closed());
    EXPECT_FALSE(W().Form().Visible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(sim->Icons().empty());
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_FALSE(sim->CursorConfined());
    // The icon goes first (a refused delete when there is none), then the lock.
    const auto calls = Calls();
    // One delete and the four lines of the unlock. The check is fatal because the entries are
    // indexed next.
    ASSERT_EQ(calls.size(), 5u) << (calls.empty() ? "" : calls[0]);
    EXPECT_EQ(calls[0].rfind("Shell_NotifyIconA(NIM_DELETE, id 100,", 0), 0u) << calls[0];
    const std::string answer = row.icon ? " -> 1" : " -> 0";
    // The size is compared first because the subtraction is unsigned and would wrap on a line
    // shorter than the answer.
    EXPECT_TRUE(calls[0].size() > answer.size() &&
                calls[0].compare(calls[0].size() - answer.size(), answer.size(), answer) == 0)
        << calls[0];
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), UnlockLines());
}

const ExitCase kExitCases[] = {
    {"unlocked_button", [](Exit& e) { e.StartUnlocked(false); }, [](Exit& e) { e.Click(e.W().cmdExit); }},
    {"unlocked_access_key", [](Exit& e) { e.StartUnlocked(false); },
     [](Exit& e) { e.Key(Qt::Key_X, Qt::AltModifier); }},
    {"escape_after_accepted", [](Exit& e) { e.StartUnlocked(true); }, [](Exit& e) { e.Key(Qt::Key_Escape); }},
    // Once the first password is saved, Exit says no good-bye.
    {"after_first_password",
     [](Exit& e) {
         e.Start();
         e.Type("abc");
         e.TabTo(e.W().ConfirmPass2);
         e.Type("abc");
         e.TabTo(e.W().txtHint);
         e.Type("h");
         e.Click(e.W().cmdUnlock);
         ASSERT_EQ(GlobalSystem::FirstRun, False);
     },
     [](Exit& e) { e.Click(e.W().cmdExit); }},
};

// Pairs each case with both icon states: five cases give ten rows, the one without an icon first.
std::vector<ExitRow> ExitRows() {
    std::vector<ExitRow> rows;
    for (const ExitCase& c : kExitCases)
        for (bool icon : {false, true}) rows.push_back({c, icon});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Modes, ExitFrom, ::testing::ValuesIn(ExitRows()), [](const auto& info) {
    // Names must be unique and limited to letters, digits and underscores, for example
    // "unlocked_button_with_icon".
    return std::string(info.param.c.name) + (info.param.icon ? "_with_icon" : "_without_icon");
});

TEST_F(Exit, FirstStartSaysGoodByeThenCloses) {
    Start();
    // These three start at the opposite of what is expected, so a handler that never ran could not
    // pass the checks.
    int heightAtBox = 0;
    bool visibleAtBox = false, closedAtBox = true;
    // Runs while the box is up, the one moment to see the window before it closes; once Click
    // returns, the form is already closed.
    onBox = [&](const forms::MessageBoxCall&) {
        heightAtBox = W().Form().Height();
        visibleAtBox = W().Form().Visible();
        closedAtBox = W().Form().Closed();
    };
    sim->ClearLog();
    Click(W().cmdExit);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kGoodByeText);
    EXPECT_EQ(boxes[0].title, kGoodByeTitle);
    // Shown over the first-password window.
    EXPECT_EQ(heightAtBox, 2750);
    EXPECT_TRUE(visibleAtBox);
    EXPECT_FALSE(closedAtBox);

    // The box still saw 2750, so the window shrinks to 100 only after the box has been answered.
    EXPECT_EQ(W().Form().Height(), 100);
    EXPECT_TRUE(W().Form().Closed());
    EXPECT_FALSE(W().Form().Visible());
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_FALSE(sim->CursorConfined());
    EXPECT_TRUE(sim->Icons().empty());
    const auto calls = Calls();
    // The message box, one delete and four unlock lines. Boxes and system calls share one list,
    // which is what lets the order be checked.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "MsgBox: " + kGoodByeText);
    // The delete is sent although no icon was added in this run.
    EXPECT_EQ(calls[1].rfind("Shell_NotifyIconA(NIM_DELETE, id 100,", 0), 0u) << calls[1];
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()), UnlockLines());
}

// ---- Escape with any other status ---------------------------------------------

struct EscapeCase {
    const char* name;
    std::function<void(Exit&)> setUp;
    // The exact label text the set-up must reach. It is asserted before the key is sent, because
    // Escape acts on the status.
    std::string status;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeElsewhere : public Exit, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeElsewhere, DoesNothing) {
    GetParam().setUp(*this);
    if (HasFatalFailure()) return;
    ASSERT_EQ(W().Label1->Caption(), GetParam().status);
    // Height and caption are taken before the key, since they differ from case to case.
    const int height = W().Form().Height();
    const std::string exitCaption = W().cmdExit->Caption();
    sim->ClearLog();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(W().Form().Closed());
    EXPECT_TRUE(W().Form().Visible());
    EXPECT_FALSE(DeleteLogged());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(W().Form().Height(), height);
    EXPECT_EQ(W().cmdExit->Caption(), exitCaption);
    // No Exit ran, so nothing released the lock.  (The Escape release still
    // reaches the password field, whose key handler may lock.)
    for (const auto& l : sim->Log()) EXPECT_NE(l, "SystemParametersInfoA(97, 0, prev, 0)");
}

INSTANTIATE_TEST_SUITE_P(Statuses, EscapeElsewhere,
                         ::testing::Values(EscapeCase{"locked",
                                                      [](Exit& e) {
                                                          e.WritePasswordFile("Secret", "h");
                                                          e.Start();
                                                          e.Type("x");
                                                      },
                                                      kSystemLocked},
                                           // Exit is offered here, but the status is not "Password Accepted".
                                           // A wrong password that came without a key release (a
                                           // paste) leaves the desktop unlocked with the prompt.
                                           EscapeCase{"unlocked_prompt",
                                                      [](Exit& e) {
                                                          e.StartUnlocked(true);
                                                          e.W().txtPassword->SetText("pasted");
                                                          e.Click(e.W().cmdUnlock);
                                                      },
                                                      kEnterPassword},
                                           EscapeCase{"unlocked_after_change",
                                                      [](Exit& e) {
                                                          e.StartUnlocked(false);
                                                          e.Click(e.W().cmdChangePass);
                                                          e.Type("Secret");
                                                          e.TabTo(e.W().txtConfirmPassword);
                                                          e.Type("new1");
                                                          e.TabTo(e.W().ConfirmPass2);
                                                          e.Type("new1");
                                                          e.Click(e.W().cmdUnlock);
                                                      },
                                                      kUnlockedText},
                                           EscapeCase{"hint_shown",
                                                      [](Exit& e) {
                                                          e.WritePasswordFile("Secret", "the hint");
                                                          e.Start();
                                                          e.Click(e.W().cmdLock);
                                                      },
                                                      "the hint"},
                                           EscapeCase{"first_start", [](Exit& e) { e.Start(); }, kFirstTime}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The notification-icon record ------------------------------------------------

// The 64 tip bytes: the ANSI text cut to 63 bytes, one NUL, blanks after.
std::string TipField(const std::string& ansi) {
    // "Password Accepted" is 17 bytes, so it gives 17 + 1 NUL + 46 blanks. A text of 64 bytes
    // loses its last one to make room for the NUL.
    std::string t = ansi.substr(0, 63);
    t.push_back('\0');
    t.resize(64, ' ');
    return t;
}
// The explicit length matters: built from the pointer alone, the string would end at the first NUL
// and hide the padding.
std::string TipBytes() { return std::string(GlobalSystem::TrayIconData.szTip, 64); }

struct TipCase {
    const char* name;
    std::string tip;   // UTF-8
    std::string ansi;  // what the shell must get, up to the NUL
};
void PrintTo(const TipCase& c, std::ostream* os) { *os << c.name; }

class TrayRecord : public Exit, public ::testing::WithParamInterface<TipCase> {};

TEST_P(TrayRecord, AddFillsEveryField) {
    WritePasswordFile("Secret", "h");
    Start();
    frmBrask& w = W();
    // Calls the routine directly, so that the tip can be any text and not just a status of the
    // window.
    GlobalSystem::AddTrayIcon(*w.picTray, GetParam().tip, w.Form());
    const win32::NOTIFYICONDATAA& r = GlobalSystem::TrayIconData;
    // Six fields of four bytes plus the 64 tip bytes: 24 + 64 = 88, the size of the 32-bit
    // structure.
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.hWnd, w.picTray->hWnd());
    EXPECT_NE(r.hWnd, 0u);
    EXPECT_EQ(r.uID, 100u);
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, 512u);
    EXPECT_EQ(r.hIcon, w.Form().Icon().Handle());
    // Without this, two zero handles would satisfy the comparison above.
    EXPECT_NE(r.hIcon, 0u);
    EXPECT_EQ(TipBytes(), TipField(GetParam().ansi));
    ASSERT_TRUE(IconPresent());
    EXPECT_EQ(sim->Icons().begin()->second.tip, GetParam().ansi.substr(0, 63));
}

// In "cut_after_conversion" the text is 62 + 2 = 64 bytes in the code page, and the cut at 63
// keeps one whole e-acute. In UTF-8 it is 66 bytes, and a cut at 63 would split that letter.
INSTANTIATE_TEST_SUITE_P(Tips, TrayRecord,
                         ::testing::Values(TipCase{"short", "Password Accepted", "Password Accepted"},
                                           TipCase{"bytes_63", std::string(63, 'a'), std::string(63, 'a')},
                                           TipCase{"bytes_64", std::string(64, 'b'), std::string(63, 'b')},
                                           TipCase{"longer", std::string(100, 'c'), std::string(63, 'c')},
                                           // e-acute is one byte; l-stroke has no place and becomes "?".
                                           TipCase{"outside_code_page", "caf\xC3\xA9 \xC5\x82!", "caf\xE9 ?!"},
                                           // Cut by bytes of the code page, not of UTF-8.
                                           TipCase{"cut_after_conversion", std::string(62, 'd') + "\xC3\xA9\xC3\xA9",
                                                   std::string(62, 'd') + "\xE9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each routine sets only its own fields; the rest stay as the last call left
// them.  The shell refuses a second add and a delete of an absent icon.
TEST_F(Exit, TrayRoutinesSetOnlyTheirFields) {
    WritePasswordFile("Secret", "h");
    Start();
    frmBrask& w = W();
    // A reference to the global record, so the checks see what each later call has written.
    const auto& r = GlobalSystem::TrayIconData;
    const win32::HWND owner = w.picTray->hWnd();
    const win32::HICON icon = w.Form().Icon().Handle();
    // Takes the tail of the newest log line from its last arrow, for example " -> 1". It has to be
    // read right after the call it judges.
    auto lastAnswer = [&] { return sim->Log().back().substr(sim->Log().back().rfind(" -> ")); };

    // A delete before any add: only its own fields are set, the rest is zero.
    GlobalSystem::RemoveTrayIcon(*w.picTray);
    EXPECT_EQ(lastAnswer(), " -> 0");
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.hWnd, owner);
    EXPECT_EQ(r.uID, 100u);
    // The delete fills in the callback message as well, though it sets no flag for it.
    EXPECT_EQ(r.uCallbackMessage, 512u);
    EXPECT_EQ(r.uFlags, 0u);
    EXPECT_EQ(r.hIcon, 0u);
    EXPECT_EQ(TipBytes(), std::string(64, '\0'));

    GlobalSystem::AddTrayIcon(*w.picTray, "first", w.Form());
    EXPECT_EQ(lastAnswer(), " -> 1");
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.hIcon, icon);

    // A tip change keeps the icon.
    GlobalSystem::SetTrayTip(*w.picTray, "second tip");
    EXPECT_EQ(lastAnswer(), " -> 1");
    // Flag 4 is NIF_TIP alone: the image handle remains in the record, but the shell is not asked
    // to apply it.
    EXPECT_EQ(r.uFlags, 4u);
    EXPECT_EQ(r.hIcon, icon);
    EXPECT_EQ(r.uID, 100u);
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.uCallbackMessage, 512u);
    EXPECT_EQ(TipBytes(), TipField("second tip"));
    ASSERT_TRUE(IconPresent());
    EXPECT_EQ(sim->Icons().begin()->second.tip, "second tip");
    EXPECT_EQ(sim->Icons().begin()->second.hIcon, icon);

    // A second add is refused; the icon keeps its tip.
    GlobalSystem::AddTrayIcon(*w.picTray, "third", w.Form());
    EXPECT_EQ(lastAnswer(), " -> 0");
    EXPECT_EQ(r.uFlags, 7u);
    // The record is overwritten even though the shell refuses the add. From here on it says
    // "third" while the visible icon still says "second tip".
    EXPECT_EQ(TipBytes(), TipField("third"));
    EXPECT_EQ(sim->Icons().begin()->second.tip, "second tip");

    // A delete keeps flags, icon and tip in the record.
    GlobalSystem::RemoveTrayIcon(*w.picTray);
    EXPECT_EQ(lastAnswer(), " -> 1");
    EXPECT_TRUE(sim->Icons().empty());
    // The 7 is left from the refused add. The shell picks the icon by owner and identifier, so the
    // stale fields do not hinder the delete.
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.hIcon, icon);
    EXPECT_EQ(TipBytes(), TipField("third"));

    // A repeated delete is refused and leaves the record as it was.
    GlobalSystem::RemoveTrayIcon(*w.picTray);
    EXPECT_EQ(lastAnswer(), " -> 0");
    EXPECT_EQ(TipBytes(), TipField("third"));
}

}  // namespace
