/*
 * Gives each test its own data folder, simulated machine and message box handler, then drives a
 * real frmBrask with Qt events. SetUp installs these before a window exists, and TearDown removes
 * the window before taking them away. System calls and message boxes land in the same simulated
 * log, so Calls can show their order relative to each other. LockLines and UnlockLines build the
 * text to compare with that result. Input methods process pending events after what they send, so
 * a test sees the effects when they return.
 */
#include "support/BraskFixture.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/runtime/Runtime.h"

namespace fs = std::filesystem;

namespace testsupport {

void BraskFixture::SetUp() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/brask-window-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dataHome_ = tmpl;
    setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    rt::SetProgramFolder("brask");
    ASSERT_TRUE(rt::EnsureSystemFolder());
    // The runtime must map drive C: into this test's folder, not an earlier one.
    ASSERT_EQ(rt::MapPath(GlobalSystem::PasswordFilePath), PasswordFile());

    sim = std::make_unique<PausingSystem>();
    // The system installed before is kept so that TearDown can put it back.
    previousSystem_ = win32::SetSystem(sim.get());
    // Runs in place of a real box. The box is recorded and marked in the log before onBox is
    // called, so onBox already finds it as the last entry of boxes. The handler captures this
    // fixture and must be cleared before the fixture goes.
    forms::SetMessageBoxHandler([this](const forms::MessageBoxCall& call) {
        forms::MessageBoxCall shown{call.text, call.title.empty() ? forms::AppTitle() : call.title};
        boxes.push_back(shown);
        sim->Mark("MsgBox: " + call.text);
        if (onBox) onBox(shown);
    });
    forms::SetAppTitle("Brask");
}

void BraskFixture::TearDown() {
    // The window goes first, while the simulated machine and the box handler are still there for
    // whatever its destruction sets off.
    window_.reset();
    Flush();
    forms::SetMessageBoxHandler(nullptr);
    // Must come before sim is destroyed, or the installed system would be a dangling pointer.
    win32::SetSystem(previousSystem_);
    sim.reset();
    std::error_code ec;
    // A test may have taken permissions away; give them back so all goes.
    for (auto it = fs::recursive_directory_iterator(dataHome_, ec); !ec && it != fs::end(it); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dataHome_, ec);
}

std::string BraskFixture::SystemFolder() const { return dataHome_ + "/brask/drive_c/Windows/System"; }
std::string BraskFixture::PasswordFile() const { return SystemFolder() + "/WinBrask.ini"; }

// Works on unsigned bytes, so ANSI characters above 127 are raised as 128 to 255, and a sum past
// 255 wraps to the low byte.
std::string BraskFixture::Scramble(const std::string& ansi) {
    std::string out;
    for (unsigned char c : ansi) out.push_back(static_cast<char>(c + GlobalSystem::ScrambleOffset));
    return out;
}

void BraskFixture::WriteRawFile(const std::string& bytes) {
    std::ofstream f(PasswordFile(), std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(f) << PasswordFile();
    f << bytes;
}

// Only the password is scrambled; the line ends and the hint stay plain. With both empty the file
// is just the four bytes CR LF CR LF.
void BraskFixture::WritePasswordFile(const std::string& ansiPassword, const std::string& ansiHint) {
    WriteRawFile(Scramble(ansiPassword) + "\r\n" + ansiHint + "\r\n");
}

// A missing file gives nullopt, an empty one gives an empty string, so tests can tell the two
// apart.
std::optional<std::string> BraskFixture::ReadFileBytes() const {
    std::error_code ec;
    if (!fs::is_regular_file(PasswordFile(), ec)) return std::nullopt;
    std::ifstream f(PasswordFile(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void BraskFixture::Start() {
    StartWith([](frmBrask& w) { w.Form_Load(); });
}

void BraskFixture::StartHeldWith(const std::string& unlockSecret) {
    // Lives until StartWith returns, which is long enough for the lambda that holds it by
    // reference.
    const rt::SecretText bytes(unlockSecret);
    StartWith([&](frmBrask& w) { w.Form_LoadHeldWith(bytes); });
}

void BraskFixture::StartWith(const std::function<void(frmBrask&)>& load) {
    GlobalSystem::ResetSharedState();
    forms::SetAppTitle("Brask");
    window_ = std::make_unique<frmBrask>();
    load(*window_);
    // Keys go to the focus widget, so typing has to wait until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_->Form().widget()));
    Flush();
}

void BraskFixture::Restart() {
    // The old window is dropped first; otherwise StartWith would build the new one while the old
    // one still existed.
    window_.reset();
    Flush();
    Start();
}

void BraskFixture::Flush() { QApplication::processEvents(); }

// The widget with the focus gets the key, or the form itself when nothing has the focus. Callers
// ask again before each event, since a handler may have moved the focus or closed the window.
static QWidget* KeyTarget(frmBrask* w) {
    if (QWidget* f = QApplication::focusWidget()) return f;
    return w ? w->Form().widget() : nullptr;
}

void BraskFixture::Type(const QString& text) {
    for (QChar c : text) {
        QWidget* target = KeyTarget(window_.get());
        ASSERT_NE(target, nullptr);
        // Qt's key codes for Latin-1 letters equal the upper case character: é (0xE9) becomes
        // 0xC9, Key_Eacute. Characters from 0x100 up keep Key_unknown and are carried by the
        // event's text alone.
        Qt::Key key = Qt::Key_unknown;
        if (c.unicode() < 0x80)
            key = QTest::asciiToKey(static_cast<char>(c.unicode()));
        else if (c.unicode() < 0x100)
            key = static_cast<Qt::Key>(c.toUpper().unicode());
        // The character travels as text with no modifier, so a capital arrives without Shift.
        QTest::sendKeyEvent(QTest::Press, target, key, QString(c), Qt::NoModifier);
        Flush();
        target = KeyTarget(window_.get());
        QTest::sendKeyEvent(QTest::Release, target, key, QString(c), Qt::NoModifier);
        Flush();
    }
}

// A press that closes the window, or after which there is no window, gets no release, as there is
// no form left to receive it.
void BraskFixture::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = KeyTarget(window_.get());
    ASSERT_NE(target, nullptr);
    QTest::keyPress(target, key, modifiers);
    Flush();
    // The release goes wherever the focus is by then, as a keyboard's does.
    if (window_ && !window_->Form().Closed()) {
        target = KeyTarget(window_.get());
        if (target) QTest::keyRelease(target, key, modifiers);
    }
    Flush();
}

void BraskFixture::Click(forms::Control* control) {
    ASSERT_NE(control, nullptr);
    QTest::mouseClick(control->widget(), Qt::LeftButton);
    Flush();
}

void BraskFixture::TabTo(forms::Control* control) {
    // Sends no Tab when the control already has the focus, and gives up after 20.
    for (int i = 0; i < 20 && !control->HasFocus(); ++i) Key(Qt::Key_Tab);
    ASSERT_TRUE(control->HasFocus()) << "Tab never reached " << control->Name();
}

std::vector<std::string> BraskFixture::Calls() const {
    std::vector<std::string> out;
    for (const std::string& line : sim->Log()) {
        if (line.rfind("GetWindowRect(", 0) == 0 && line.rfind("GetWindowRect(desktop)", 0) != 0) {
            const auto close = line.find(')');
            // Handles differ between windows, so the number is replaced and the rest kept:
            // "GetWindowRect(7) -> failed" becomes "GetWindowRect(window) -> failed".
            out.push_back("GetWindowRect(window)" + line.substr(close + 1));
        } else if (line.rfind("SystemParametersInfoA(", 0) == 0 || line.rfind("GetWindowRect(", 0) == 0 ||
                   line.rfind("GetDesktopWindow(", 0) == 0 || line.rfind("ClipCursor(", 0) == 0 ||
                   line.rfind("Sleep(", 0) == 0 || line.rfind("Shell_NotifyIconA(", 0) == 0 ||
                   line.rfind("MsgBox: ", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<int> BraskFixture::ScreenSaverFlags() const {
    std::vector<int> out;
    const std::string prefix = "SystemParametersInfoA(97, ";
    for (const std::string& line : sim->Log()) {
        if (line.rfind(prefix, 0) != 0) continue;
        // stoi stops at the comma, so "-1, prev, 0)" gives -1.
        const int v = std::stoi(line.substr(prefix.size()));
        // Only neighbours are folded: -1, -1, 0, -1 gives -1, 0, -1.
        if (out.empty() || out.back() != v) out.push_back(v);
    }
    return out;
}

win32::RECT BraskFixture::WindowRect() const {
    win32::RECT r;
    // Asks the forms model directly, so looking at the window adds no line to the log under test.
    EXPECT_TRUE(forms::ModelWindowRect(window_->Form().hWnd(), r.left, r.top, r.right, r.bottom));
    return r;
}

std::string BraskFixture::RectText(const win32::RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// Uses r uncut in the ClipCursor line, because the simulated machine logs the rectangle as
// requested.
std::vector<std::string> BraskFixture::LockLines(const win32::RECT& r) const {
    return {"SystemParametersInfoA(97, -1, prev, 0)", "GetWindowRect(window) -> " + RectText(r),
            "ClipCursor(" + RectText(r) + ")"};
}

std::vector<std::string> BraskFixture::UnlockLines() const {
    const std::string screen = RectText(sim->Screen());
    return {"SystemParametersInfoA(97, 0, prev, 0)", "GetDesktopWindow() -> desktop",
            "GetWindowRect(desktop) -> " + screen, "ClipCursor(" + screen + ")"};
}

}  // namespace testsupport
