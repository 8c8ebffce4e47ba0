// Helpers of the real-X tests: the private server and an outside X client.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "support/Wait.h"
#include "support/XServer.h"
#include "support/XView.h"

namespace x11lock {

using testsupport::Pause;
using testsupport::StaysTrueFor;
using testsupport::WaitUntil;

extern testsupport::XServer* server;
extern bool windowManager;  // openbox runs on the server
// Starts openbox on the private server once; true when it manages windows.
bool EnsureWindowManager();

// Another program on the same display, on its own connection; what it can
// read of the windows comes from XView.
class OutsideClient : public testsupport::XView {
public:
    OutsideClient();
    ~OutsideClient();
    OutsideClient(const OutsideClient&) = delete;
    OutsideClient& operator=(const OutsideClient&) = delete;
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }
    // Tries to take the keyboard; gives it back at once unless keep.
    bool GrabKeyboard(bool keep = false);
    void UngrabKeyboard();
    // Tries to take the pointer (confined to the root, which leaves another
    // holder's confinement alone); gives it back at once.
    bool GrabPointer();
    // A GrabPointer with no confinement: when another client holds the
    // pointer it fails, but the server resets that client's confinement.
    void FailingGrabPointerWithoutConfinement();
    void WarpPointer(int x, int y);
    void PointerPosition(int& x, int& y);
    // A plain window of its own, mapped; focused when the server lets it.
    xcb_window_t CreateWindow(int x, int y, int width, int height);
    // A mapped override-redirect window: no window manager stands in its way.
    xcb_window_t CreateOverrideRedirect(int x, int y, int width, int height);
    // A mapped input-only window: invisible, it takes every click over it.
    xcb_window_t CreateInputOnly(int x, int y, int width, int height, bool overrideRedirect);
    // Asks the window manager to add a _NET_WM_STATE to w, and writes it into
    // w's property too, as a client does when no window manager runs.
    void AddWmState(xcb_window_t w, const char* state);
    // Gives w an empty shape of that kind (XCB_SHAPE_SK_BOUNDING, _INPUT).
    void EmptyShape(xcb_window_t w, int kind);
    // Whether w's shape of that kind is the whole window (no shape set).
    bool WholeShape(xcb_window_t w, int kind);
    // Gives w a cursor with no visible pixel; returns the cursor.
    xcb_cursor_t SetBlankCursor(xcb_window_t w);
    // The cursor the server shows now: its size and pixels (XFixes).
    std::vector<std::uint32_t> ShownCursor();
    // A window asking the window manager for fullscreen and above, mapped.
    xcb_window_t CreateFullscreenAbove();
    void Unmap(xcb_window_t w);
    void Destroy(xcb_window_t w);
    void MoveResize(xcb_window_t w, int x, int y, int width, int height);
    void Reparent(xcb_window_t w, xcb_window_t parent, int x, int y);
    void Raise(xcb_window_t w);
};

// What every client but the recorder's own asks of the server for the
// keyboard and the pointer (GrabKeyboard, GrabPointer), seen as an
// xtrace-like outside observer sees it: the server's RECORD extension.
class GrabRequestRecorder {
public:
    GrabRequestRecorder();
    ~GrabRequestRecorder();
    GrabRequestRecorder(const GrabRequestRecorder&) = delete;
    GrabRequestRecorder& operator=(const GrabRequestRecorder&) = delete;
    bool ok() const { return context_ != 0; }
    // The grab requests recorded so far (reads what has come).
    int Grabs();

private:
    struct Displays;
    Displays* d_;
    unsigned long context_ = 0;
    int grabs_ = 0;
};

// Runs xdotool with these arguments on the private server; true on success.
bool Xdotool(const std::string& args);

}  // namespace x11lock
