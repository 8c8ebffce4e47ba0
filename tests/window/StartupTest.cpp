// Start-up: the two start modes, the password-file reader and the scrambling
// of the password line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "platform/runtime/Runtime.h"
#include "support/BraskFixture.h"
#include "system/PasswordFormat.h"
#include "support/ChildProcess.h"

using namespace testsupport;
namespace fs = std::filesystem;
using GlobalSystem::False;
using GlobalSystem::True;

namespace {

class Startup : public BraskFixture {};

// What both ways into the password mode leave: the three buttons hidden, the
// three fields shown, the placeholders in clear, the password fields limited
// to 20 characters and the hint to none.
void ExpectPasswordModeFields(frmBrask& w) {
    EXPECT_FALSE(w.cmdLock->Visible());
    EXPECT_FALSE(w.cmdChangePass->Visible());
    EXPECT_FALSE(w.cmdSendToSystemTray->Visible());
    EXPECT_TRUE(w.txtConfirmPassword->Visible());
    EXPECT_TRUE(w.ConfirmPass2->Visible());
    EXPECT_TRUE(w.txtHint->Visible());
    EXPECT_EQ(w.txtPassword->Text(), kOldPlaceholder);
    EXPECT_EQ(w.txtConfirmPassword->Text(), kNewPlaceholder);
    EXPECT_EQ(w.ConfirmPass2->Text(), kConfirmPlaceholder);
    EXPECT_EQ(w.txtHint->Text(), kHintPlaceholder);
    EXPECT_EQ(w.txtPassword->PasswordChar(), 0);
    EXPECT_EQ(w.txtConfirmPassword->PasswordChar(), 0);
    EXPECT_EQ(w.ConfirmPass2->PasswordChar(), 0);
    EXPECT_EQ(w.txtPassword->MaxLength(), 20);
    EXPECT_EQ(w.txtConfirmPassword->MaxLength(), 20);
    EXPECT_EQ(w.ConfirmPass2->MaxLength(), 20);
    EXPECT_EQ(w.txtHint->MaxLength(), 0);
}

TEST_F(Startup, NoFileOpensFirstPasswordMode) {
    Start();
    frmBrask& w = W();
    EXPECT_EQ(w.Form().Caption(), "Brask");
    EXPECT_TRUE(w.Form().Visible());
    EXPECT_TRUE(w.Form().KeyPreview());
    EXPECT_EQ(w.Form().Height(), 2750);
    // The program's icon is the window's.
    EXPECT_FALSE(w.Form().Icon().IsNull());

    EXPECT_FALSE(w.txtPassword->Enabled());
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok");
    EXPECT_TRUE(w.cmdUnlock->Visible());
    EXPECT_TRUE(w.cmdUnlock->Enabled());
    EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
    EXPECT_TRUE(w.cmdExit->Enabled());
    ExpectPasswordModeFields(w);

    EXPECT_EQ(w.Label1->Caption(), kFirstTime);
    EXPECT_EQ(w.Label1->ForeColor(), kBlue);

    // The placeholders, in clear; the first key replaces the selected one.
    EXPECT_TRUE(w.txtConfirmPassword->HasFocus());
    EXPECT_EQ(w.txtConfirmPassword->SelStart(), 0);
    EXPECT_EQ(w.txtConfirmPassword->SelLength(), 12);

    EXPECT_EQ(GlobalSystem::FirstRun, True);
    EXPECT_EQ(GlobalSystem::KeepUnlocked, True);
    EXPECT_EQ(GlobalSystem::ShowHint, False);
    EXPECT_EQ(GlobalSystem::CurrentPassword, "");
    EXPECT_EQ(GlobalSystem::PasswordHint, "");

    // Nothing locked, nothing said.
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_FALSE(sim->CursorConfined());
    EXPECT_TRUE(Calls().empty()) << Calls().front();
    EXPECT_TRUE(boxes.empty());

    // The first key typed replaces the placeholder, already masked.
    Type("n");
    EXPECT_EQ(w.txtConfirmPassword->Text(), "n");
    EXPECT_EQ(w.txtConfirmPassword->PasswordChar(), u'*');
}

// A start of its own reads the password file; the first window of a start
// held from its first moment starts with what the first stage read from it,
// whatever the file holds by then (here another password): the same window
// either way.
enum class NormalStart { FileRead, HeldWithWhatTheStartRead };
std::string NameOf(NormalStart s) { return s == NormalStart::FileRead ? "FileRead" : "HeldWithWhatTheStartRead"; }
void PrintTo(NormalStart s, std::ostream* os) { *os << NameOf(s); }

class PasswordFileStart : public BraskFixture, public ::testing::WithParamInterface<NormalStart> {};

// The bytes the first stage keeps: the password's length, the password,
// the hint.
std::string WhatTheStartRead(const std::string& password, const std::string& hint) {
    unsigned char length[passwordformat::kLengthBytes];
    passwordformat::PutLength(static_cast<std::uint32_t>(password.size()), length);
    return std::string(reinterpret_cast<const char*>(length), sizeof length) + password + hint;
}

TEST_P(PasswordFileStart, OpensLocked) {
    if (GetParam() == NormalStart::FileRead) {
        WritePasswordFile("Secret", "the usual");
        Start();
    } else {
        WritePasswordFile("Other", "not this one");
        StartHeldWith(WhatTheStartRead("Secret", "the usual"));
    }
    frmBrask& w = W();
    EXPECT_EQ(w.Form().Caption(), "Brask");
    EXPECT_EQ(w.Form().Height(), 1800);
    // The program's icon is the window's.
    EXPECT_FALSE(w.Form().Icon().IsNull());
    EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
    EXPECT_EQ(w.Label1->ForeColor(), kButtonText);
    EXPECT_EQ(w.cmdLock->Caption(), "&Help");
    EXPECT_TRUE(w.cmdLock->Enabled());
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Unlock");
    EXPECT_FALSE(w.cmdUnlock->Enabled());
    EXPECT_EQ(w.Form().DefaultButton(), nullptr);
    EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
    EXPECT_FALSE(w.cmdExit->Enabled());
    EXPECT_FALSE(w.cmdChangePass->Enabled());
    EXPECT_FALSE(w.cmdSendToSystemTray->Enabled());
    EXPECT_EQ(w.cmdSendToSystemTray->Caption(), "Goto &Tray");
    EXPECT_EQ(w.cmdChangePass->Caption(), "&Password");

    EXPECT_EQ(w.txtPassword->Text(), "");
    EXPECT_TRUE(w.txtPassword->HasFocus());
    EXPECT_EQ(w.txtPassword->PasswordChar(), u'*');
    EXPECT_FALSE(w.txtConfirmPassword->Visible());
    // Below the client area, but shown.
    EXPECT_TRUE(w.ConfirmPass2->Visible());
    EXPECT_TRUE(w.txtHint->Visible());
    // No length limits before the first reset of the password fields.
    EXPECT_EQ(w.txtPassword->MaxLength(), 0);
    EXPECT_EQ(w.txtConfirmPassword->MaxLength(), 0);
    EXPECT_EQ(w.ConfirmPass2->MaxLength(), 0);
    EXPECT_EQ(w.txtHint->MaxLength(), 0);

    EXPECT_EQ(GlobalSystem::CurrentPassword, "Secret");
    EXPECT_EQ(GlobalSystem::PasswordHint, "the usual");
    EXPECT_EQ(GlobalSystem::FirstRun, False);
    EXPECT_EQ(GlobalSystem::KeepUnlocked, False);

    // Locked exactly once, by the focus coming to the password field, with the
    // rectangle of the window as it stands at 1800 twips.
    EXPECT_EQ(Calls(), LockLines(WindowRect()));
    EXPECT_TRUE(sim->ScreenSaverRunning());
    EXPECT_EQ(sim->CursorClip(), WindowRect());
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(, PasswordFileStart,
                         ::testing::Values(NormalStart::FileRead, NormalStart::HeldWithWhatTheStartRead),
                         [](const ::testing::TestParamInfo<NormalStart>& info) { return NameOf(info.param); });

// A blank password line is no password: no typed entry would open a lock
// made with it.  The start says so in a box and asks for a new password, as
// after a file it cannot read, and locks nothing.
TEST_F(Startup, BlankPasswordLineAsksForANewPasswordAndLocksNothing) {
    WriteRawFile(Scramble("   ") + "\r\nthe hint\r\n");
    Start();
    frmBrask& w = W();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("The Password File Holds No Password\r\n", 0), 0u) << boxes[0].text;
    EXPECT_EQ(w.Form().Height(), 2750);
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok");
    EXPECT_EQ(w.cmdExit->Caption(), "E&xit");
    EXPECT_TRUE(w.cmdExit->Enabled());
    EXPECT_FALSE(w.txtPassword->Enabled());
    ExpectPasswordModeFields(w);
    EXPECT_EQ(w.Label1->Caption(), "Cannot Read The Password File: Set A New Password");
    EXPECT_EQ(w.Label1->ForeColor(), kBlue);
    EXPECT_TRUE(w.txtConfirmPassword->HasFocus());
    EXPECT_EQ(GlobalSystem::FirstRun, True);
    EXPECT_EQ(GlobalSystem::CurrentPassword, "");
    EXPECT_EQ(GlobalSystem::PasswordHint, "");
    EXPECT_FALSE(sim->ScreenSaverRunning());
    EXPECT_FALSE(sim->CursorConfined());
    EXPECT_FALSE(w.LockOnRequest()) << "a lock was made with a password no one can type";
}

TEST_F(Startup, PasswordButtonEntersChangeModeFromUnlockedWindow) {
    WritePasswordFile("Secret", "the usual");
    Start();
    frmBrask& w = W();
    Type("Secret");
    Click(w.cmdUnlock);
    ASSERT_EQ(w.Label1->Caption(), kAccepted);
    sim->ClearLog();

    Click(w.cmdChangePass);
    EXPECT_EQ(w.Form().Caption(), "Brask");
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok");
    EXPECT_TRUE(w.cmdUnlock->Enabled());
    EXPECT_EQ(w.cmdExit->Caption(), "&Cancel");
    EXPECT_TRUE(w.cmdExit->Enabled());
    EXPECT_EQ(w.Form().Height(), 2750);
    ExpectPasswordModeFields(w);
    EXPECT_TRUE(w.txtPassword->Enabled());

    EXPECT_TRUE(w.txtPassword->HasFocus());
    EXPECT_EQ(w.txtPassword->SelStart(), 0);
    EXPECT_EQ(w.txtPassword->SelLength(), 12);

    EXPECT_EQ(GlobalSystem::KeepUnlocked, True);
    EXPECT_EQ(GlobalSystem::ShowHint, False);
    // The status is left as it was, and nothing is locked.
    EXPECT_EQ(w.Label1->Caption(), kAccepted);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(sim->ScreenSaverRunning());

    // The password fields take at most 20 typed characters; the hint field
    // takes any number.
    TabTo(w.txtConfirmPassword);
    Type("abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(w.txtConfirmPassword->Text(), "abcdefghijklmnopqrst");
    TabTo(w.txtHint);
    Type("abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(w.txtHint->Text(), "abcdefghijklmnopqrstuvwxy");
}

TEST_F(Startup, FocusSelectsTheWholeTextPastACharacterOutsideTheBmp) {
    Start();
    frmBrask& w = W();
    // Two UTF-16 units for the emoji: the selection must cover both and the
    // letter after it.
    const std::string text = "hint \xF0\x9F\x98\x80!";
    w.txtHint->SetText(text);
    TabTo(w.txtHint);
    EXPECT_EQ(w.txtHint->SelStart(), 0);
    EXPECT_EQ(w.txtHint->SelText(), text);
}

// ---- The password-file reader ------------------------------------------------

enum class Place { NoFile, File, Directory, NoFolder, Unreadable, Fifo, LooseFile, LooseFolder, OthersFile, LinkLoop };

struct ReaderCase {
    const char* name;
    Place place;
    std::string bytes;
    std::optional<std::string> password;  // nullopt: not looked at
    std::string hint;
    GlobalSystem::Flag firstRun;
    // The first line of each box: a file that gives no password says what
    // happened, then the file and the reason, then what now.
    std::vector<std::string> boxes;
    // The reason in the one line on stderr that a file error writes; empty
    // for no line.
    std::string reason = "";
};
const std::string kNoKnownPassword = "Brask locks nothing without a password it knows: set a new password, or Exit.";
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::string S(const std::string& ansi) { return BraskFixture::Scramble(ansi); }
// Lines of something else, at least bytes long.
std::string OtherLines(std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "[section]\r\nkey=value of another program\r\n";
    return s;
}
std::string ConvertBox() {
    return "err" + rt::ErrorDescription(rt::ErrInvalidCall) + std::to_string(rt::ErrInvalidCall);
}

// What a start leaves: the program's lines on stderr, the shared state, the
// boxes shown and the window's height.  Sent back from a child as lines of
// text, one field or list entry a line, in the order of the fields.
struct StartOutcome {
    std::vector<std::string> said;
    std::string password;
    std::string hint;
    GlobalSystem::Flag firstRun = 0;
    std::vector<forms::MessageBoxCall> boxes;
    int height = 0;

    std::string Encode() const {
        std::ostringstream out;
        out << said.size() << '\n';
        for (const auto& line : said) out << line << '\n';
        out << password << '\n' << hint << '\n' << firstRun << '\n' << boxes.size() << '\n';
        // A box's text has lines of its own: its line ends travel as \x01.
        for (const auto& b : boxes) {
            std::string text = b.text;
            std::replace(text.begin(), text.end(), '\n', '\x01');
            out << text << '\n' << b.title << '\n';
        }
        out << height << '\n';
        return out.str();
    }
    static StartOutcome Decode(const std::string& text) {
        std::istringstream in(text);
        StartOutcome o;
        std::string line;
        auto next = [&] {
            std::getline(in, line);
            return line;
        };
        for (int n = std::stoi(next()); n > 0; --n) o.said.push_back(next());
        o.password = next();
        o.hint = next();
        o.firstRun = static_cast<GlobalSystem::Flag>(std::stoi(next()));
        for (int n = std::stoi(next()); n > 0; --n) {
            forms::MessageBoxCall b;
            b.text = next();
            std::replace(b.text.begin(), b.text.end(), '\x01', '\n');
            b.title = next();
            o.boxes.push_back(b);
        }
        o.height = std::stoi(next());
        return o;
    }
};

class Reader : public BraskFixture, public ::testing::WithParamInterface<ReaderCase> {
protected:
    StartOutcome StartAndLook() {
        testing::internal::CaptureStderr();
        Start();
        StartOutcome o;
        std::istringstream err(testing::internal::GetCapturedStderr());
        for (std::string line; std::getline(err, line);)
            if (line.rfind("brask:", 0) == 0) o.said.push_back(line);
        o.password = std::string(GlobalSystem::CurrentPassword.View());
        o.hint = GlobalSystem::PasswordHint;
        o.firstRun = GlobalSystem::FirstRun;
        o.boxes = boxes;
        o.height = W().Form().Height();
        return o;
    }

    // Root reads a file of mode 0000: the start runs in a child as the
    // ordinary user nobody, who can reach the folder but not read the file.
    StartOutcome StartAsOrdinaryUser() {
        // The test's folders, all under /tmp.
        for (fs::path p = fs::path(PasswordFile()).parent_path(); p.string().rfind("/tmp/", 0) == 0;
             p = p.parent_path())
            fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        const ChildOutcome r = InChild([&] {
            ::alarm(20);
            BecomeOrdinaryUser();
            return StartAndLook().Encode();
        });
        EXPECT_TRUE(r.exited && r.code == 0) << "the start as an ordinary user ended otherwise: " << r.text;
        if (!r.exited || r.code != 0) return {};
        return StartOutcome::Decode(r.text);
    }
};

TEST_P(Reader, ReadsFileIntoSharedState) {
    const ReaderCase& c = GetParam();
    switch (c.place) {
    case Place::NoFile: break;
    case Place::File: WriteRawFile(c.bytes); break;
    case Place::Directory: fs::create_directory(PasswordFile()); break;
    case Place::NoFolder: fs::remove_all(SystemFolder()); break;
    case Place::Unreadable:
        WriteRawFile(c.bytes);
        fs::permissions(PasswordFile(), fs::perms::none);
        break;
    case Place::Fifo: ASSERT_EQ(mkfifo(PasswordFile().c_str(), 0600), 0); break;
    case Place::LooseFile:
        WriteRawFile(c.bytes);
        ASSERT_EQ(::chmod(PasswordFile().c_str(), 0666), 0);
        break;
    case Place::LooseFolder:
        WriteRawFile(c.bytes);
        ASSERT_EQ(::chmod(SystemFolder().c_str(), 0777), 0);
        break;
    case Place::OthersFile:
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
        WriteRawFile(c.bytes);
        ASSERT_EQ(::chown(PasswordFile().c_str(), Nobody, -1), 0) << "giving a file to another user takes root";
        break;
    case Place::LinkLoop: ASSERT_EQ(::symlink("WinBrask.ini", PasswordFile().c_str()), 0); break;
    }
    const StartOutcome o = c.place == Place::Unreadable ? StartAsOrdinaryUser() : StartAndLook();
    ASSERT_FALSE(HasFailure());
    std::string reason = c.reason;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"<folder>", SystemFolder()}, {"<other>", std::to_string(Nobody)}})
        if (const size_t at = reason.find(name); at != std::string::npos) reason.replace(at, name.size(), value);
    if (reason.empty())
        EXPECT_TRUE(o.said.empty()) << o.said.front();
    else
        EXPECT_EQ(o.said,
                  std::vector<std::string>{"brask: cannot read the password file " + PasswordFile() + ": " + reason});
    if (c.password) {
        EXPECT_EQ(o.password, *c.password);
    }
    EXPECT_EQ(o.hint, c.hint);
    EXPECT_EQ(o.firstRun, c.firstRun);
    std::vector<std::string> texts, expected;
    for (const auto& b : o.boxes) {
        texts.push_back(b.text);
        EXPECT_EQ(b.title, "Brask");
    }
    for (const auto& first : c.boxes)
        expected.push_back(first + "\r\n\r\n" + PasswordFile() + ":\r\n" + reason + "\r\n\r\n" + kNoKnownPassword);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(o.height, c.firstRun == GlobalSystem::True ? 2750 : 1800);
}

const std::string kCafeUtf8 = "caf\xC3\xA9";

INSTANTIATE_TEST_SUITE_P(
    Files, Reader,
    ::testing::Values(
        ReaderCase{"no_file", Place::NoFile, "", "", "", True, {}},
        // A blank password line (none, or spaces only) is no password.
        ReaderCase{"zero_length",
                   Place::File,
                   "",
                   "",
                   "",
                   True,
                   {"The Password File Holds No Password"},
                   "its password line is empty or spaces only"},
        ReaderCase{"empty_first_line",
                   Place::File,
                   "\r\nthe hint\r\n",
                   "",
                   "",
                   True,
                   {"The Password File Holds No Password"},
                   "its password line is empty or spaces only"},
        ReaderCase{"spaces_only",
                   Place::File,
                   S("  ") + "\r\nthe hint\r\n",
                   "",
                   "",
                   True,
                   {"The Password File Holds No Password"},
                   "its password line is empty or spaces only"},
        // Spaces around a password are part of it.
        ReaderCase{"outer_spaces_kept", Place::File, S(" ab ") + "\r\nh\r\n", " ab ", "h", False, {}},
        ReaderCase{"one_line", Place::File, S("abc") + "\r\n", "abc", "", False, {}},
        ReaderCase{"one_line_without_end", Place::File, S("abc"), "abc", "", False, {}},
        ReaderCase{"hint_without_end", Place::File, S("abc") + "\r\nthe hint", "abc", "the hint", False, {}},
        ReaderCase{"three_lines", Place::File, S("abc") + "\r\nthe hint\r\nmore\r\n", "abc", "the hint", False, {}},
        // A lone LF belongs to the line: all of it is the scrambled password, and
        // the LF (10) unscrambles to code 3.
        ReaderCase{"lone_lf",
                   Place::File,
                   S("abc") + "\n" + S("def") + "\r\n",
                   "abc\x03"
                   "def",
                   "",
                   False,
                   {}},
        ReaderCase{"cr_only", Place::File, S("abc") + "\rthe hint\r", "abc", "the hint", False, {}},
        ReaderCase{
            "hint_outer_blanks", Place::File, S("abc") + "\r\n  two words  \r\n", "abc", "  two words  ", False, {}},
        ReaderCase{"case_kept", Place::File, S("AbC dE") + "\r\nHint\r\n", "AbC dE", "Hint", False, {}},
        // ANSI bytes: 0xF8 (o with stroke) and 0x80 (euro sign); hint e-acute.
        ReaderCase{"ansi_code_page",
                   Place::File,
                   S("\xF8\x80") + "\r\ncaf\xE9\r\n",
                   "\xC3\xB8\xE2\x82\xAC",
                   kCafeUtf8,
                   False,
                   {}},
        // A line that does not unscramble is no password: nothing is taken
        // of the file, its hint neither.
        ReaderCase{"byte_below_offset",
                   Place::File,
                   std::string("\x06", 1) + "\r\nthe hint\r\n",
                   "",
                   "",
                   True,
                   {ConvertBox()},
                   "its password line cannot be unscrambled (Invalid procedure call or argument)"},
        ReaderCase{"directory_in_place",
                   Place::Directory,
                   "",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "Is a directory"},
        ReaderCase{"missing_folder",
                   Place::NoFolder,
                   "",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathNotFound)},
                   "the folder does not exist"},
        ReaderCase{"unreadable",
                   Place::Unreadable,
                   S("abc") + "\r\nh\r\n",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPermissionDenied)},
                   "Permission denied"},
        // A FIFO would block the start for ever, a huge file flood it.
        ReaderCase{"fifo_in_place",
                   Place::Fifo,
                   "",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "Not a regular file"},
        // A file or folder that another user could have written is not
        // trusted, whatever it holds.
        ReaderCase{"others_may_write_the_file",
                   Place::LooseFile,
                   S("abc") + "\r\nh\r\n",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "it may be written by other users (mode 0666), so it is not used"},
        ReaderCase{"others_may_write_the_folder",
                   Place::LooseFolder,
                   S("abc") + "\r\nh\r\n",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "its folder <folder> may be written by other users (mode 0777), so it is not used"},
        ReaderCase{"file_of_another_user",
                   Place::OthersFile,
                   S("abc") + "\r\nh\r\n",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "it belongs to another user (uid <other>), so it is not used"},
        ReaderCase{"link_to_itself",
                   Place::LinkLoop,
                   "",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "Too many levels of symbolic links"},
        // Only the first two lines are read, whatever follows them.
        ReaderCase{"long_file_after_the_two_lines",
                   Place::File,
                   S("abc") + "\r\nthe hint\r\n" + OtherLines(100 * 1000),
                   "abc",
                   "the hint",
                   False,
                   {}},
        ReaderCase{"hint_at_the_line_bound",
                   Place::File,
                   S("abc") + "\r\n" + std::string(64 * 1024, 'h'),
                   "abc",
                   std::string(64 * 1024, 'h'),
                   False,
                   {}},
        // No field holds a password that long: not a password file.
        ReaderCase{"first_line_over_the_bound",
                   Place::File,
                   S(std::string(64 * 1024 + 1, 'a')) + "\r\nthe hint\r\n",
                   "",
                   "",
                   True,
                   {rt::ErrorDescription(rt::ErrPathFileAccess)},
                   "its first line is longer than 65536 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A hint longer than any field holds is cut, and the password stays.
TEST_F(Startup, HintOverTheLineBoundIsCutAndThePasswordKept) {
    WriteRawFile(S("abc") + "\r\n" + std::string(64 * 1024 + 10, 'h') + "\r\nmore\r\n");
    testing::internal::CaptureStderr();
    Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(GlobalSystem::CurrentPassword, "abc");
    EXPECT_EQ(GlobalSystem::PasswordHint, std::string(64 * 1024, 'h'));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(err.find("brask: the hint in the password file " + PasswordFile() +
                       " is longer than 65536 bytes: its first 65536 are kept\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(W().Label1->Caption(), "System Locked");
}

// ---- Scrambling ------------------------------------------------------------------

class Convert : public BraskFixture {};

TEST_F(Convert, RoundTripsUpToTheCodeLimit) {
    // Codes 1, 32, 126, 0x80 (euro), 248 (o with stroke): every one at most
    // 255 minus the offset.
    const std::string clear = std::string("\x01", 1) + " ~AbZ\xE2\x82\xAC\xC3\xB8";
    std::string text = clear;
    GlobalSystem::ConvertPassword(text, "ToFile");
    // Each code raised by 7, in the ANSI code page: 0x80 + 7 = 0x87 (double
    // dagger), 248 + 7 = 255 (y with diaeresis).
    EXPECT_EQ(text, std::string("\x08'") + "\xE2\x80\xA6" + "Hia" + "\xE2\x80\xA1" + "\xC3\xBF");
    GlobalSystem::ConvertPassword(text, "ToText");
    EXPECT_EQ(text, clear);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Convert, EveryDirectionButToFileUnscrambles) {
    for (const char* direction : {"ToText", "tofile", "TOFILE", "To File", ""}) {
        std::string text = "Hia";
        GlobalSystem::ConvertPassword(text, direction);
        EXPECT_EQ(text, "AbZ") << direction;
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Convert, CodeBeyondTheLimitGivesTheErrorBox) {
    struct Row {
        std::string text;
        const char* direction;
    };
    // 249 (u grave) cannot be raised; 6 cannot be lowered.
    for (const Row& r :
         {Row{"a\xC3\xB9", "ToFile"}, Row{"a\xC3\xBF", "ToFile"}, Row{std::string("\x06", 1), "ToText"}}) {
        boxes.clear();
        std::string text = r.text;
        GlobalSystem::ConvertPassword(text, r.direction);
        ASSERT_EQ(boxes.size(), 1u) << r.direction;
        EXPECT_EQ(boxes[0].text, ConvertBox());
        EXPECT_EQ(boxes[0].title, "Brask");
    }
}

}  // namespace
