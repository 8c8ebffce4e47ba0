// Setting the first password and changing it: the Ok and Cancel roles, the
// password file they leave, and the failures that must never lose a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include <QTest>

#include "platform/runtime/Runtime.h"
#include "support/BraskFixture.h"
#include "support/Wait.h"

using namespace testsupport;
namespace fs = std::filesystem;
using GlobalSystem::False;
using GlobalSystem::True;

namespace {

const std::string kNoMatchBox = "Password Do Not Match Please Re-Enter";
const std::string kNotSoQuickBox =
    "First Time Users Must Enter A Hint So You Will Not\r\n"
    "                 Forget Your Password.\r\n"
    "\r\n"
    "       You Can Remove It At Another Time.";
const std::string kThankYouBox = "Thank You for Using My Product. \r\nYour Password Has Been Saved.";
const std::string kUnableBox = "Unable To Set Password \r\nPlease Try Again";
const std::string kWrongOld = "Incorrect Password. Enter Password Again";
const std::string kNotChangedBox =
    "Unable To Set Password \r\nPlease Try Again\r\n\r\n"
    "Your password was not changed: the old password still holds.";
const std::string kNotStorableBox =
    "This password has a character that cannot be stored.\r\n"
    "Please choose another password.";
const std::string kNewDiffer = "Passwords Do Not Match. Enter New Password";
const std::string kBlankBox = "A Password Cannot Be Blank Please Re-Enter";
const std::string kBlankNew = "A Password Cannot Be Blank. Enter New Password";

// Joins the runtime's own description and number for the error with no separators, so the expected
// text follows the runtime's table instead of repeating its wording here.
std::string ConvertBox() {
    return "err" + rt::ErrorDescription(rt::ErrInvalidCall) + std::to_string(rt::ErrInvalidCall);
}

// The suites with parameters derive from this fixture, and their case tables hold lambdas that
// take a Password&. Those lambdas are not members, so the helpers they call have to stay public.
class Password : public BraskFixture {
public:
    // From a normal start with "Secret" stored: unlock, then Password.
    void StartChangeMode(const std::string& stored = "Secret", const std::string& hint = "old hint") {
        // The file has to exist before Start: a start that finds none enters first-password mode,
        // where there is no Unlock or Password step to go through.
        WritePasswordFile(stored, hint);
        Start();
        Type(QString::fromStdString(stored));
        Click(W().cmdUnlock);
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // later checks still run and may fail as a result.
        ASSERT_EQ(W().Label1->Caption(), kAccepted);
        Click(W().cmdChangePass);
        ASSERT_EQ(W().cmdUnlock->Caption(), "&Ok");
        // Callers type the old password straight after this helper without moving the focus, so
        // the focus must already be in the old-password field.
        ASSERT_TRUE(W().txtPassword->HasFocus());
    }
    // Types into the three fields below the password field, each reached by
    // Tab (which selects its text, so the typing replaces it).
    void EnterNew(const QString& password, const QString& confirm, const QString& hint) {
        // The hint has to come last. The first key typed in the new-password field empties the
        // hint, so a hint entered earlier would be gone by the time Ok is clicked.
        TabTo(W().txtConfirmPassword);
        Type(password);
        TabTo(W().ConfirmPass2);
        Type(confirm);
        TabTo(W().txtHint);
        Type(hint);
    }
    // Replaces a field's whole text, as a user does with Ctrl+A.
    void Fill(forms::TextBox* field, const QString& text) {
        TabTo(field);
        Key(Qt::Key_A, Qt::ControlModifier);
        // Typing an empty text sends no key and would leave the selected text standing, so
        // clearing a field needs a Backspace on the selection.
        if (text.isEmpty())
            Key(Qt::Key_Backspace);
        else
            Type(text);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes) t.push_back(b.text);
        return t;
    }
    // Matches a whole log entry, not a part of one, so callers pass the complete line, such as
    // "Sleep(1000)".
    bool Logged(const std::string& line) const {
        const auto& log = sim->Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The old password goes to whichever field has the focus, so call this right after
    // StartChangeMode. The hint is always "h", which the refused cases can tell from the stored
    // "old hint".
    void EnterAll(const QString& old, const QString& n, const QString& c) {
        Type(old);
        EnterNew(n, c, "h");
    }
    // The height and the Ok caption are the same as in change mode. What sets this mode apart is
    // the Exit caption in place of Cancel, the disabled old-password field and FirstRun being
    // True.
    void ExpectFirstPasswordMode() {
        frmBrask& w = W();
        EXPECT_EQ(w.Form().Height(), 2750);
        EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok");
        EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
        EXPECT_FALSE(w.txtPassword->Enabled());
        EXPECT_TRUE(w.txtConfirmPassword->Visible());
        EXPECT_FALSE(w.cmdLock->Visible());
        EXPECT_EQ(GlobalSystem::FirstRun, True);
        EXPECT_FALSE(w.Form().Closed());
    }
    // The Cancel caption tells this mode from the first-password one. Field contents, status text
    // and stored values are not looked at here, because they differ between the callers, which
    // check them themselves.
    void ExpectChangeMode() {
        frmBrask& w = W();
        EXPECT_EQ(w.Form().Height(), 2750);
        EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok");
        EXPECT_EQ(w.cmdExit->Caption(), "&Cancel");
        EXPECT_TRUE(w.txtConfirmPassword->Visible());
        EXPECT_TRUE(w.ConfirmPass2->Visible());
        EXPECT_TRUE(w.txtHint->Visible());
        EXPECT_FALSE(w.cmdLock->Visible());
        EXPECT_FALSE(w.Form().Closed());
    }
    // The unlocked 1800-twip window that a save or a Cancel leaves.
    void ExpectNormalLayout() {
        // Only the layout is checked, not whether the system is locked, so the tests that cancel
        // into a lock use it too. Tests that expect an unlocked system add ExpectUnlockedButtons.
        frmBrask& w = W();
        EXPECT_EQ(w.Form().Height(), 1800);
        EXPECT_EQ(w.cmdUnlock->Caption(), "&Unlock");
        EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
        for (forms::CommandButton* b : {w.cmdLock, w.cmdChangePass, w.cmdSendToSystemTray})
            EXPECT_TRUE(b->Visible()) << b->Name();
        for (forms::TextBox* t : {w.txtConfirmPassword, w.ConfirmPass2, w.txtHint})
            EXPECT_FALSE(t->Visible()) << t->Name();
        EXPECT_TRUE(w.txtPassword->Enabled());
        // The placeholders are shown with no mask character, so this confirms that masking is on
        // again once the mode is left.
        EXPECT_EQ(w.txtPassword->PasswordChar(), u'*');
    }
    // The lock is judged from the simulated machine, by the screen saver flag and the confined
    // cursor, as well as from the buttons. cmdLock shows "&Lock System" when unlocked and "&Help"
    // when locked.
    void ExpectUnlockedButtons() {
        frmBrask& w = W();
        EXPECT_FALSE(sim->ScreenSaverRunning());
        EXPECT_FALSE(sim->CursorConfined());
        EXPECT_EQ(w.cmdLock->Caption(), "&Lock System");
        for (forms::CommandButton* b : {w.cmdLock, w.cmdExit, w.cmdChangePass, w.cmdSendToSystemTray})
            EXPECT_TRUE(b->Enabled()) << b->Name();
    }
};

// ---- First password ------------------------------------------------------------

struct MismatchCase {
    const char* name;
    // A null QString means that nothing is typed at all, leaving the placeholders in place. An
    // empty but non-null string would instead go through EnterNew.
    QString password, confirm;
};
// GoogleTest finds this overload by the argument's type and uses it to print the parameter.
// Without it a failure would show the struct as raw bytes. The other case structs below do the
// same.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings in the GoogleTest base class, so only WithParamInterface is added.
// TestWithParam would bring in a second copy of that base.
class FirstMismatch : public Password, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(FirstMismatch, BoxAndPlaceholdersBack) {
    Start();
    frmBrask& w = W();
    const MismatchCase& c = GetParam();
    if (!c.password.isNull()) EnterNew(c.password, c.confirm, "a hint");
    Click(w.cmdUnlock);
    // Has to be an ASSERT: the next lines index boxes[0], which would be out of range if no box
    // came up.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoMatchBox);
    EXPECT_EQ(boxes[0].title, "Brask");
    EXPECT_EQ(w.txtPassword->Text(), kOldPlaceholder);
    EXPECT_EQ(w.txtConfirmPassword->Text(), kNewPlaceholder);
    EXPECT_EQ(w.ConfirmPass2->Text(), kConfirmPlaceholder);
    EXPECT_EQ(w.txtHint->Text(), kHintPlaceholder);
    for (forms::TextBox* t : {w.txtPassword, w.txtConfirmPassword, w.ConfirmPass2})
        EXPECT_EQ(t->PasswordChar(), 0) << t->Name();
    EXPECT_TRUE(w.txtConfirmPassword->HasFocus());
    // The selection starts at 0 and covers 12 characters, so the next key typed replaces them and
    // nobody has to delete the placeholder first.
    EXPECT_EQ(w.txtConfirmPassword->SelStart(), 0);
    EXPECT_EQ(w.txtConfirmPassword->SelLength(), 12);
    ExpectFirstPasswordMode();
    // An empty optional means there is no password file. A file with some content, even a partial
    // one, would fail this comparison.
    EXPECT_EQ(ReadFileBytes(), std::nullopt);
    EXPECT_FALSE(sim->ScreenSaverRunning());
}

// The last argument turns each case name into part of the test name. GoogleTest accepts only
// letters, digits and underscores there, and the names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, FirstMismatch,
                         ::testing::Values(MismatchCase{"placeholders_untouched", QString(), QString()},
                                           MismatchCase{"typed_differently", "abc", "abd"},
                                           MismatchCase{"differ_in_case", "abc", "aBc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A blank first password (the two fields equal, a hint given) would make a
// lock no typed entry opens: refused like two that differ, nothing stored.
struct BlankPasswordCase {
    const char* name;
    QString password;
    bool byEnter;  // Tab to Ok and Enter, else a click
};
void PrintTo(const BlankPasswordCase& c, std::ostream* os) { *os << c.name; }

class FirstBlankPassword : public Password, public ::testing::WithParamInterface<BlankPasswordCase> {};

TEST_P(FirstBlankPassword, BoxAndPlaceholdersBackNothingStored) {
    Start();
    frmBrask& w = W();
    const BlankPasswordCase& c = GetParam();
    Fill(w.txtConfirmPassword, c.password);
    Fill(w.ConfirmPass2, c.password);
    Fill(w.txtHint, "a hint");
    if (c.byEnter) {
        TabTo(w.cmdUnlock);
        Key(Qt::Key_Return);
    } else
        Click(w.cmdUnlock);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kBlankBox});
    EXPECT_EQ(w.txtConfirmPassword->Text(), kNewPlaceholder);
    EXPECT_EQ(w.ConfirmPass2->Text(), kConfirmPlaceholder);
    EXPECT_EQ(w.txtHint->Text(), kHintPlaceholder);
    EXPECT_TRUE(w.txtConfirmPassword->HasFocus());
    ExpectFirstPasswordMode();
    EXPECT_EQ(ReadFileBytes(), std::nullopt);
    EXPECT_FALSE(sim->ScreenSaverRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstBlankPassword,
                         ::testing::Values(BlankPasswordCase{"empty_by_mouse", "", false},
                                           BlankPasswordCase{"spaces_by_mouse", "   ", false},
                                           BlankPasswordCase{"spaces_by_enter", " ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BlankHintCase {
    const char* name;
    QString hint;
    bool byAccessKey;
};
void PrintTo(const BlankHintCase& c, std::ostream* os) { *os << c.name; }

class FirstBlankHint : public Password, public ::testing::WithParamInterface<BlankHintCase> {};

TEST_P(FirstBlankHint, NotSoQuick) {
    Start();
    frmBrask& w = W();
    // The two passwords match, so the mismatch check passes and the blank hint is the only thing
    // left to refuse.
    EnterNew("abc", "abc", GetParam().hint);
    if (GetParam().byAccessKey) {
        // Alt+O is the access key of "&Ok". The box may appear only after the key call has
        // returned, so the test waits up to two seconds. The result is dropped because the size
        // check below reports a missing box.
        Key(Qt::Key_O, Qt::AltModifier);
        (void)testsupport::WaitUntil([&] { return !boxes.empty(); }, 2000);
    } else
        Click(w.cmdUnlock);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNotSoQuickBox);
    EXPECT_EQ(boxes[0].title, "Not So Quick");
    EXPECT_TRUE(w.txtHint->HasFocus());
    // The refusal leaves the hint as typed: three spaces count as blank but are not trimmed from
    // the field.
    EXPECT_EQ(w.txtHint->Text(), GetParam().hint.toStdString());
    ExpectFirstPasswordMode();
    EXPECT_EQ(ReadFileBytes(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstBlankHint,
                         ::testing::Values(BlankHintCase{"empty_by_mouse", "", false},
                                           BlankHintCase{"spaces_by_mouse", "   ", false},
                                           BlankHintCase{"spaces_by_access_key", "   ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The entered texts are UTF-8 while the file holds one byte per character. In the code_page case
// the password is 8 bytes as entered (3 letters, 2 for the e-acute, 3 for the euro sign) but 5
// bytes when it is scrambled.
struct SaveCase {
    const char* name;
    std::string password;   // UTF-8
    std::string hint;       // UTF-8
    std::string fileBytes;  // what the file must hold
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class FirstSave : public Password, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(FirstSave, StoresThanksAndUnlocks) {
    const SaveCase& c = GetParam();
    Start();
    frmBrask& w = W();
    EnterNew(QString::fromStdString(c.password), QString::fromStdString(c.password), QString::fromStdString(c.hint));
    ASSERT_EQ(w.txtConfirmPassword->Text(), c.password);
    // The new fields mask from their first key; the hint never does.
    EXPECT_EQ(w.txtConfirmPassword->PasswordChar(), u'*');
    EXPECT_EQ(w.ConfirmPass2->PasswordChar(), u'*');
    EXPECT_EQ(w.txtHint->PasswordChar(), 0);
    std::optional<std::string> fileAtPause;
    sim->onSleep = [&](win32::DWORD) { fileAtPause = ReadFileBytes(); };
    std::optional<std::string> fileAtBox;
    onBox = [&](const forms::MessageBoxCall&) { fileAtBox = ReadFileBytes(); };
    sim->ClearLog();
    Click(w.cmdUnlock);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kThankYouBox);
    EXPECT_EQ(boxes[0].title, "Brask");
    // The file is written before the pause; the box comes one second later;
    // the unlock after it.
    EXPECT_EQ(fileAtPause, c.fileBytes);
    EXPECT_EQ(fileAtBox, c.fileBytes);
    std::vector<std::string> expected{"Sleep(1000)", "MsgBox: " + kThankYouBox};
    for (const auto& l : UnlockLines()) expected.push_back(l);
    EXPECT_EQ(Calls(), expected);

    EXPECT_EQ(ReadFileBytes(), c.fileBytes);
    struct stat st = {};
    ASSERT_EQ(stat(PasswordFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(GlobalSystem::CurrentPassword, c.password);
    EXPECT_EQ(GlobalSystem::PasswordHint, c.hint);
    EXPECT_EQ(GlobalSystem::FirstRun, False);
    EXPECT_EQ(GlobalSystem::KeepUnlocked, False);
    ExpectNormalLayout();
    ExpectUnlockedButtons();
    EXPECT_EQ(w.Label1->Caption(), kChanged);
    EXPECT_EQ(w.Label1->ForeColor(), kButtonText);
    EXPECT_EQ(w.txtPassword->Text(), c.password);

    // A new start reads back what was saved, and the password opens it.
    Restart();
    EXPECT_EQ(GlobalSystem::CurrentPassword, c.password);
    EXPECT_EQ(GlobalSystem::PasswordHint, c.hint);
    EXPECT_EQ(GlobalSystem::FirstRun, False);
    EXPECT_EQ(W().Label1->Caption(), kSystemLocked);
    EXPECT_TRUE(sim->ScreenSaverRunning());
    Type(QString::fromStdString(c.password));
    Key(Qt::Key_Return);
    EXPECT_EQ(W().Label1->Caption(), kAccepted);
    EXPECT_FALSE(sim->ScreenSaverRunning());
}

// The file is two lines, each ended by \r\n: the scrambled password, then the hint as plain text
// in the code page.
INSTANTIATE_TEST_SUITE_P(Cases, FirstSave,
                         ::testing::Values(SaveCase{"ascii", "My Pass1", "my hint",
                                                    BraskFixture::Scramble("My Pass1") + "\r\nmy hint\r\n"},
                                           // e-acute and the euro sign are single bytes in the code page.
                                           SaveCase{"code_page", "caf\xC3\xA9\xE2\x82\xAC", "  caf\xC3\xA9 ",
                                                    BraskFixture::Scramble("caf\xE9\x80") + "\r\n  caf\xE9 \r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hint in memory is what the file holds, so Help shows the same hint
// before and after a restart: a character outside the code page is "?", and
// a line break (which a drop could bring into the field) ends the hint.
struct HintCase {
    const char* name;
    // The first two are UTF-8 and fileLine is in the code page. In the first case six bytes encode
    // two characters outside the page, so two "?" are stored, while the e-acute stays two bytes in
    // memory and becomes E9 in the file.
    std::string entered, stored, fileLine;
};
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class StoredHint : public Password, public ::testing::WithParamInterface<HintCase> {};

TEST_P(StoredHint, InMemoryIsWhatTheFileHolds) {
    const HintCase& c = GetParam();
    Start();
    EnterNew("pw1", "pw1", "x");
    // Overwrites the "x" typed above. Setting the text directly gets the line breaks into the
    // field without pressing keys for them.
    W().txtHint->SetText(c.entered);
    Click(W().cmdUnlock);
    ASSERT_EQ(ReadFileBytes(), Scramble("pw1") + "\r\n" + c.fileLine + "\r\n");
    EXPECT_EQ(GlobalSystem::PasswordHint, c.stored);
    Click(W().cmdLock);  // Lock System
    Click(W().cmdLock);  // Help
    const std::string before = W().Label1->Caption();
    EXPECT_EQ(before, c.stored);
    Restart();
    // One click is enough here, against two above: the restart finds a stored password and comes
    // up locked, so the button is already Help.
    Click(W().cmdLock);
    EXPECT_EQ(W().Label1->Caption(), before) << "Help shows another hint after a restart";
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredHint,
                         ::testing::Values(HintCase{"outside_code_page", "\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9",
                                                    "?? caf\xC3\xA9", "?? caf\xE9"},
                                           HintCase{"line_break", "first\r\nsecond", "first", "first"},
                                           HintCase{"lone_line_feed", "first\nsecond", "first", "first"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Changing the password -------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<void(Password&)> act;
    std::string status;
    bool locked;
    bool focusOld;  // else the new-password field
    // Start and length of the selected text, which is the whole field in each case: 12 for "Old
    // Password", 4 for "nope", 6 for "Fresh1".
    std::pair<int, int> selection;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ChangeRefused : public Password, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ChangeRefused, NothingStoredModeKept) {
    StartChangeMode();
    const RefusedCase& c = GetParam();
    const auto before = ReadFileBytes();
    c.act(*this);
    Click(W().cmdUnlock);
    EXPECT_EQ(W().Label1->Caption(), c.status);
    EXPECT_EQ(sim->ScreenSaverRunning(), c.locked);
    forms::TextBox* focus = c.focusOld ? W().txtPassword : W().txtConfirmPassword;
    EXPECT_TRUE(focus->HasFocus());
    EXPECT_EQ(focus->SelStart(), c.selection.first);
    EXPECT_EQ(focus->SelLength(), c.selection.second);
    ExpectChangeMode();
    EXPECT_EQ(ReadFileBytes(), before);
    EXPECT_EQ(GlobalSystem::CurrentPassword, "Secret");
    EXPECT_EQ(GlobalSystem::PasswordHint, "old hint");
    // In this mode a mistake is told in the status label alone, whereas in first-password mode a
    // mismatch brings up a box.
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeRefused,
    ::testing::Values(
        // The placeholder "Old Password" is compared like typed text; with
        // KeepUnlocked still set nothing locks.
        RefusedCase{"old_untouched", [](Password&) {}, kWrongOld, false, true, {0, 12}},
        // A typed wrong old password: the focus coming back locks and says so.
        RefusedCase{
            "old_wrong", [](Password& p) { p.EnterAll("nope", "new1", "new1"); }, kSystemLocked, true, true, {0, 4}},
        // The new fields compare exactly; they keep what was typed.
        RefusedCase{"new_differ_in_case",
                    [](Password& p) { p.EnterAll("Secret", "Fresh1", "fresh1"); },
                    kNewDiffer,
                    true,
                    false,
                    {0, 6}},
        // A blank new password would make a lock no typed entry opens.
        RefusedCase{"new_empty",
                    [](Password& p) {
                        p.Type("Secret");
                        p.Fill(p.W().txtConfirmPassword, "");
                        p.Fill(p.W().ConfirmPass2, "");
                    },
                    kBlankNew,
                    true,
                    false,
                    {0, 0}},
        RefusedCase{
            "new_spaces", [](Password& p) { p.EnterAll("Secret", "   ", "   "); }, kBlankNew, true, false, {0, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Password, ChangeKeepsTypedNewFieldsWhenTheyDiffer) {
    StartChangeMode();
    Type("Secret");
    EnterNew("Fresh1", "fresh1", "h");
    Click(W().cmdUnlock);
    // ChangeRefused sees only the selected length, so the texts themselves are checked here. A
    // mismatch in first-password mode would have put the placeholders back instead.
    EXPECT_EQ(W().txtConfirmPassword->Text(), "Fresh1");
    EXPECT_EQ(W().ConfirmPass2->Text(), "fresh1");
}

struct AcceptedCase {
    const char* name;
    std::function<void(Password&)> act;
    std::string password, hint;
};
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class ChangeAccepted : public Password, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(ChangeAccepted, ReplacesTheFileAndUnlocks) {
    StartChangeMode();
    const AcceptedCase& c = GetParam();
    c.act(*this);
    sim->ClearLog();
    Click(W().cmdUnlock);
    EXPECT_TRUE(boxes.empty());
    // The list must match exactly, so a change makes no one-second pause and shows no thank-you
    // box, unlike the first save.
    EXPECT_EQ(Calls(), UnlockLines());
    EXPECT_EQ(ReadFileBytes(), Scramble(c.password) + "\r\n" + c.hint + "\r\n");
    EXPECT_EQ(GlobalSystem::CurrentPassword, c.password);
    EXPECT_EQ(GlobalSystem::PasswordHint, c.hint);
    EXPECT_EQ(GlobalSystem::FirstRun, False);
    EXPECT_EQ(GlobalSystem::KeepUnlocked, False);
    ExpectNormalLayout();
    ExpectUnlockedButtons();
    EXPECT_EQ(W().Label1->Caption(), kUnlockedText);
    EXPECT_EQ(W().Label1->ForeColor(), kBlack);
    EXPECT_EQ(W().txtPassword->Text(), c.password);

    Restart();
    EXPECT_EQ(GlobalSystem::CurrentPassword, c.password);
    EXPECT_EQ(GlobalSystem::PasswordHint, c.hint);
    EXPECT_TRUE(sim->ScreenSaverRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeAccepted,
                         ::testing::Values(
                             // The old password is compared ignoring case.
                             AcceptedCase{"old_in_other_case",
                                          [](Password& p) {
                                              // Differs from the stored "Secret" in the case of
                                              // every letter and is still accepted. The new
                                              // password is stored in the case it was typed.
                                              p.Type("sECRET");
                                              p.EnterNew("Fresh1", "Fresh1", "new hint");
                                          },
                                          "Fresh1", "new hint"},
                             // A hint typed first is emptied by the first key in the new field,
                             // and the empty hint is stored.
                             AcceptedCase{"empty_hint_stored",
                                          [](Password& p) {
                                              p.Type("Secret");
                                              p.TabTo(p.W().txtHint);
                                              p.Type("early");
                                              p.TabTo(p.W().txtConfirmPassword);
                                              p.Type("x1");
                                              p.TabTo(p.W().ConfirmPass2);
                                              p.Type("x1");
                                              // Checks that "early" is really gone before Ok is
                                              // clicked, so the empty hint in the file comes from
                                              // the clearing and not from a hint that was never
                                              // typed.
                                              ASSERT_EQ(p.W().txtHint->Text(), "");
                                          },
                                          "x1", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Cancel and Escape ---------------------------------------------------------

TEST_F(Password, CancelWithStoredPasswordLocks) {
    StartChangeMode();
    sim->ClearLog();
    Click(W().cmdExit);
    // WindowRect is read after the click, so the expected lock lines are built from the window as
    // Cancel leaves it.
    EXPECT_EQ(Calls(), LockLines(WindowRect()));
    ExpectNormalLayout();
    // The password accepted earlier must not stay in the field, or the locked window could be
    // opened without typing it again.
    EXPECT_EQ(W().txtPassword->Text(), "");
    EXPECT_EQ(GlobalSystem::KeepUnlocked, False);
    EXPECT_EQ(W().Label1->Caption(), kSystemLocked);
    EXPECT_TRUE(sim->ScreenSaverRunning());
    EXPECT_FALSE(W().cmdExit->Enabled());
    EXPECT_EQ(W().cmdLock->Caption(), "&Help");
    EXPECT_FALSE(W().Form().Closed());
}

TEST_F(Password, EscapeWhilePasswordAcceptedCancels) {
    StartChangeMode();
    // Escape cancels only while the status still shows that the password was accepted, so this has
    // to hold before the key is sent. The next test covers the other side.
    ASSERT_EQ(W().Label1->Caption(), kAccepted);
    Key(Qt::Key_Escape);
    ExpectNormalLayout();
    EXPECT_EQ(W().txtPassword->Text(), "");
    EXPECT_EQ(W().Label1->Caption(), kSystemLocked);
    EXPECT_TRUE(sim->ScreenSaverRunning());
    EXPECT_FALSE(W().Form().Closed());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Password, EscapeAfterStatusChangedDoesNothing) {
    StartChangeMode();
    TabTo(W().txtConfirmPassword);
    Type("a");  // empties the status
    ASSERT_EQ(W().Label1->Caption(), "");
    Key(Qt::Key_Escape);
    ExpectChangeMode();
    EXPECT_EQ(W().Label1->Caption(), "");
    EXPECT_EQ(W().txtConfirmPassword->Text(), "a");
}

// ---- Failures that must not lose or fake a save ---------------------------------

struct UnsavableCase {
    const char* name;
    bool firstStart;
    QString password;
    // Selects which of two refusals is expected, since the two kinds of character are turned down
    // with different boxes.
    bool convertBox;  // ConvertPassword's own box; otherwise the box that says it cannot be stored
};
void PrintTo(const UnsavableCase& c, std::ostream* os) { *os << c.name; }

class Unsavable : public Password, public ::testing::WithParamInterface<UnsavableCase> {};

TEST_P(Unsavable, RefusedBeforeTheFileIsTouched) {
    const UnsavableCase& c = GetParam();
    if (c.firstStart) {
        Start();
    } else {
        StartChangeMode();
        Type("Secret");
    }
    EnterNew(c.password, c.password, "h");
    // If the special character had not reached the field, the password would be an ordinary one
    // and the test would no longer try a refusal.
    ASSERT_EQ(W().txtConfirmPassword->Text(), c.password.toStdString());
    const auto fileBefore = ReadFileBytes();
    // Real copies are taken, not views, because a view into CurrentPassword could follow a change
    // and hide it from the comparison below.
    const std::string pw(GlobalSystem::CurrentPassword.View()), hint = GlobalSystem::PasswordHint;
    const GlobalSystem::Flag firstRun = GlobalSystem::FirstRun;
    Click(W().cmdUnlock);

    // The message is built only on failure, and one way to fail is that no box came. Calling
    // back() on an empty vector is undefined, hence the test for empty first.
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back().text);
    EXPECT_EQ(boxes[0].text, c.convertBox ? ConvertBox() : kNotStorableBox);
    EXPECT_EQ(ReadFileBytes(), fileBefore);
    EXPECT_EQ(GlobalSystem::CurrentPassword, pw);
    EXPECT_EQ(GlobalSystem::PasswordHint, hint);
    EXPECT_EQ(GlobalSystem::FirstRun, firstRun);
    // A first save pauses only after the file is written, so a logged pause would mean the refusal
    // came too late.
    EXPECT_FALSE(Logged("Sleep(1000)"));
    if (c.firstStart)
        ExpectFirstPasswordMode();
    else
        ExpectChangeMode();

    // Still in the mode: another password can be chosen and is saved.
    boxes.clear();
    // The hint is filled last because typing a new password empties it. In the change cases the
    // old password is not typed again, so the one entered before the refusal must still be in its
    // field.
    Fill(W().txtConfirmPassword, "good1");
    Fill(W().ConfirmPass2, "good1");
    Fill(W().txtHint, "h2");
    Click(W().cmdUnlock);
    EXPECT_EQ(ReadFileBytes(), Scramble("good1") + "\r\nh2\r\n");
    EXPECT_EQ(GlobalSystem::CurrentPassword, "good1");
    EXPECT_EQ(W().Form().Height(), 1800);
}

// The high codes are 249 and 255, each of which fits in one byte yet is refused, while the
// e-acute, 233, is saved in FirstSave. The other two characters have no byte in the code page.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unsavable,
    ::testing::Values(UnsavableCase{"first_code_too_high", true, QString::fromUtf8("ab\xC3\xB9"), true},
                      UnsavableCase{"first_outside_code_page", true, QString::fromUtf8("ab\xC5\x82"), false},
                      UnsavableCase{"change_code_too_high", false, QString::fromUtf8("ab\xC3\xBF"), true},
                      UnsavableCase{"change_outside_code_page", false, QString::fromUtf8("ab\xE4\xB8\xAD"), false}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Broken { DirectoryInPlace, NoFolder, FolderOthersMayWrite };
struct BrokenPlaceCase {
    const char* name;
    Broken place;
};
void PrintTo(const BrokenPlaceCase& c, std::ostream* os) { *os << c.name; }

class FirstSaveFails : public Password, public ::testing::WithParamInterface<BrokenPlaceCase> {};

TEST_P(FirstSaveFails, SaysSoAndStaysInFirstPasswordMode) {
    Start();
    switch (GetParam().place) {
    case Broken::DirectoryInPlace: fs::create_directory(PasswordFile()); break;
    case Broken::NoFolder: fs::remove_all(SystemFolder()); break;
    // Another user could swap the file there: nothing is written into it.
    case Broken::FolderOthersMayWrite: fs::permissions(SystemFolder(), fs::perms::all); break;
    }
    EnterNew("abc", "abc", "a hint");
    Click(W().cmdUnlock);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kUnableBox);
    EXPECT_EQ(boxes[0].title, "Brask");
    ExpectFirstPasswordMode();
    EXPECT_EQ(GlobalSystem::CurrentPassword, "");
    EXPECT_EQ(GlobalSystem::PasswordHint, "");
    EXPECT_NE(W().Label1->Caption(), kChanged);
    EXPECT_FALSE(Logged("Sleep(1000)"));
    EXPECT_FALSE(sim->ScreenSaverRunning());
    if (GetParam().place == Broken::DirectoryInPlace) {
        EXPECT_TRUE(fs::is_directory(PasswordFile()));
    }
    if (GetParam().place == Broken::FolderOthersMayWrite) {
        EXPECT_TRUE(fs::is_empty(SystemFolder()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstSaveFails,
                         ::testing::Values(BrokenPlaceCase{"directory_in_place", Broken::DirectoryInPlace},
                                           BrokenPlaceCase{"folder_missing", Broken::NoFolder},
                                           BrokenPlaceCase{"folder_others_may_write", Broken::FolderOthersMayWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Password, FailedChangeSaysTheOldPasswordHolds) {
    StartChangeMode();
    Type("Secret");
    EnterNew("Fresh1", "Fresh1", "new hint");
    fs::remove(PasswordFile());
    fs::create_directory(PasswordFile());
    testing::internal::CaptureStderr();
    Click(W().cmdUnlock);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNotChangedBox);
    EXPECT_NE(said.find("brask: cannot write the password file " + PasswordFile() + ": Is a directory\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(GlobalSystem::CurrentPassword, "Secret");
    EXPECT_EQ(GlobalSystem::PasswordHint, "old hint");
    EXPECT_EQ(GlobalSystem::FirstRun, False);
    // Back to the unlocked window the change began in.
    EXPECT_EQ(W().Label1->Caption(), "Password Not Changed: The Old One Still Holds");
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_EQ(W().Form().Height(), 1800);
    EXPECT_TRUE(W().cmdExit->Enabled());
    EXPECT_EQ(W().cmdExit->Caption(), "E&xit");
    EXPECT_EQ(W().cmdLock->Caption(), "&Lock System");
    EXPECT_TRUE(W().cmdChangePass->Visible() && W().cmdChangePass->Enabled());
    EXPECT_FALSE(W().txtConfirmPassword->Visible());
    EXPECT_FALSE(W().Form().Closed());
    EXPECT_TRUE(fs::is_directory(PasswordFile()));
}

}  // namespace
