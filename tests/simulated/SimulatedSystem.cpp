/*
 * Answers the program's Windows calls from plain member state and writes one log line for each.
 * Screen saver, cursor clip and icon calls change state that the accessors then report, while a
 * form's rectangle is fetched from the forms model. Whether the desktop is held depends on two
 * flags together, so both methods that change a flag compare DesktopHeld before and after and run
 * the watcher when the answer differs. MouseOnIcon goes the other way, turning a stored icon into
 * a message posted to its window.
 */
#include "simulated/SimulatedSystem.h"

#include <algorithm>
#include <cstring>

#include "platform/forms/Forms.h"

namespace win32 {
namespace {

std::string RectText(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// Keeps a null pointer apart from an empty string in the log: null gives the bare word, "" gives
// two quotation marks.
std::string Quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : std::string("null"); }

std::string MessageName(DWORD message) {
    switch (message) {
    case NIM_ADD: return "NIM_ADD";
    case NIM_MODIFY: return "NIM_MODIFY";
    case NIM_DELETE: return "NIM_DELETE";
    }
    return std::to_string(message);
}

// The tip field up to its NUL (all 64 bytes when there is none).
std::string TipText(const NOTIFYICONDATAA& data) {
    const char* end = static_cast<const char*>(std::memchr(data.szTip, '\0', sizeof data.szTip));
    return std::string(data.szTip, end ? end : data.szTip + sizeof data.szTip);
}

}  // namespace

// The clip starts equal to the screen, which is what CursorConfined compares, so a new machine
// reports a free cursor.
SimulatedSystem::SimulatedSystem(RECT screen) : screen_(screen), clip_(screen) {}

BOOL SimulatedSystem::SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) {
    // Logged before the action is checked, so refused actions show up too. The cast makes an
    // all-ones uiParam read as -1 instead of 4294967295.
    log_.push_back("SystemParametersInfoA(" + std::to_string(uiAction) + ", " +
                   std::to_string(static_cast<std::int32_t>(uiParam)) + ", " + (pvParam ? "prev" : "null") + ", " +
                   std::to_string(fWinIni) + ")");
    if (uiAction != SPI_SETSCREENSAVERRUNNING) return FALSE;
    // The old value must be handed out before the flag is overwritten below.
    if (pvParam) *static_cast<BOOL*>(pvParam) = screenSaverRunning_ ? TRUE : FALSE;
    const bool was = DesktopHeld();
    screenSaverRunning_ = uiParam != 0;
    // With the keyboard held elsewhere, turning the flag on leaves DesktopHeld false both times,
    // so the watcher stays quiet.
    if (was != DesktopHeld() && heldChanged_) heldChanged_();
    return TRUE;
}

BOOL SimulatedSystem::GetWindowRect(HWND hWnd, RECT* rect) {
    std::string who = hWnd == GetDesktopHandle() ? std::string("desktop") : std::to_string(hWnd);
    RECT result;
    bool ok = false;
    if (hWnd == GetDesktopHandle()) {
        result = screen_;
        ok = true;
    } else {
        int l = 0, t = 0, r = 0, b = 0;
        ok = forms::ModelWindowRect(hWnd, l, t, r, b);
        result = RECT{l, t, r, b};
    }
    // A null rect fails even for a known window, and is logged as failed.
    if (ok && rect) {
        *rect = result;
        log_.push_back("GetWindowRect(" + who + ") -> " + RectText(result));
        return TRUE;
    }
    log_.push_back("GetWindowRect(" + who + ") -> failed");
    return FALSE;
}

HWND SimulatedSystem::GetDesktopWindow() {
    log_.push_back("GetDesktopWindow() -> desktop");
    return GetDesktopHandle();
}

BOOL SimulatedSystem::ClipCursor(const RECT* rect) {
    if (!rect) {
        log_.push_back("ClipCursor(null)");
        clip_ = screen_;
        return TRUE;
    }
    // The log keeps the rectangle as asked for; CursorClip returns it after the cut to the screen.
    log_.push_back("ClipCursor(" + RectText(*rect) + ")");
    // The cursor can never leave the screen: the clip is the part of the
    // rectangle on it.
    RECT clip{std::max(rect->left, screen_.left), std::max(rect->top, screen_.top),
              std::min(rect->right, screen_.right), std::min(rect->bottom, screen_.bottom)};
    // A rectangle wholly off the screen would come out inverted. On a 1024 wide screen, left 1100
    // and right 1200 become 1100 and 1024, so right is raised to 1100 and the clip is empty.
    if (clip.right < clip.left) clip.right = clip.left;
    if (clip.bottom < clip.top) clip.bottom = clip.top;
    clip_ = clip;
    return TRUE;
}

BOOL SimulatedSystem::Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    std::string line = "Shell_NotifyIconA(" + MessageName(message);
    if (!data) {
        log_.push_back(line + ", null) -> 0");
        return FALSE;
    }
    std::string tip = TipText(*data);
    // The line shows the fields as passed, whether or not uFlags makes them count.
    line += ", id " + std::to_string(data->uID) + ", flags " + std::to_string(data->uFlags) + ", msg " +
            std::to_string(data->uCallbackMessage) + ", icon " + std::to_string(data->hIcon) + ", tip \"" + tip + "\")";
    auto key = std::make_pair(data->hWnd, data->uID);
    auto it = icons_.find(key);
    BOOL result = FALSE;
    switch (message) {
    case NIM_ADD:
        // Adding an icon whose window and id are already present returns FALSE and leaves the
        // stored one as it was.
        if (it == icons_.end()) {
            Icon icon{data->hWnd, data->uID, 0, 0, std::string()};
            // Fields without their flag stay zero or empty in a new icon; NIM_MODIFY likewise
            // leaves unflagged fields at their stored values.
            if (data->uFlags & NIF_MESSAGE) icon.uCallbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) icon.hIcon = data->hIcon;
            if (data->uFlags & NIF_TIP) icon.tip = tip;
            icons_.emplace(key, icon);
            result = TRUE;
        }
        break;
    case NIM_MODIFY:
        if (it != icons_.end()) {
            if (data->uFlags & NIF_MESSAGE) it->second.uCallbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON) it->second.hIcon = data->hIcon;
            if (data->uFlags & NIF_TIP) it->second.tip = tip;
            result = TRUE;
        }
        break;
    case NIM_DELETE:
        if (it != icons_.end()) {
            icons_.erase(it);
            result = TRUE;
        }
        break;
    }
    // An unknown message matches no case, so it changes nothing and is logged with result 0.
    log_.push_back(line + " -> " + std::to_string(result));
    return result;
}

HINSTANCE SimulatedSystem::ShellExecuteA(HWND hWnd, const char* operation, const char* file, const char* parameters,
                                         const char* directory, int showCommand) {
    // Nothing to open is not found, as on the real systems; a file is
    // answered as the test says.
    constexpr HINSTANCE notFound = 2;
    const HINSTANCE result = file && *file ? shellExecuteResult_ : notFound;
    log_.push_back("ShellExecuteA(" + std::to_string(hWnd) + ", " + Quoted(operation) + ", " + Quoted(file) + ", " +
                   Quoted(parameters) + ", " + Quoted(directory) + ", " + std::to_string(showCommand) + ") -> " +
                   std::to_string(result));
    // A null file can't get here, because it was answered with 2 above; that keeps the string
    // built from it valid.
    if (result > 32) opened_.push_back(file);
    return result;
}

// Takes effect on DesktopHeld only while the screen saver flag is set: then true turns the answer
// from held to not held and runs the watcher. With the flag clear the answer is false either way
// and nothing is called.
void SimulatedSystem::SetHeldElsewhere(bool held) {
    const bool was = DesktopHeld();
    heldElsewhere_ = held;
    if (was != DesktopHeld() && heldChanged_) heldChanged_();
}

void SimulatedSystem::Sleep(DWORD milliseconds) {
    log_.push_back("Sleep(" + std::to_string(milliseconds) + ")");
    totalSleep_ += milliseconds;
}

bool SimulatedSystem::MouseOnIcon(HWND hWnd, UINT uID, UINT mouseMessage) {
    auto it = icons_.find(std::make_pair(hWnd, uID));
    if (it == icons_.end()) return false;
    // An icon added without NIF_MESSAGE still has callback message 0, and that is what gets
    // posted.
    return forms::PostWindowMessage(hWnd, it->second.uCallbackMessage, uID, static_cast<std::int32_t>(mouseMessage));
}

}  // namespace win32
