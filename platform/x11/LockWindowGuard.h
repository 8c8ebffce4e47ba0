// While the desktop is locked, the lock window stays on the screen, on top,
// where it was, and in sight: whatever another client, the window manager
// or a screen change does to it.
//  * Covered (another window mapped, raised or moved over it, an
//    override-redirect window included): the top-level ancestor, the
//    window manager's frame, is raised again.
//  * Moved or resized by someone else: put back, where the program keeps
//    it (KeptPlace) or else where it was when the lock began.
//  * Unmapped, iconified, or reparented out of sight: mapped again, if need
//    be out of whatever holds it and back on the root.
//  * Destroyed: a new native window is made for the same widget.
//  * The screen changed: centred again on what can be seen.
//  * States asked of the window manager by another client (below others,
//    shaded, fullscreen, hidden, maximised) or written into the window's
//    _NET_WM_STATE: taken off again, and "above" put back.
//  * A shape set on it or its frame (what is drawn, what takes input):
//    taken off, seen through the shape extension's ShapeNotify.
//  * A cursor set on it: the server cannot be asked for a window's cursor,
//    but XFixes tells whenever the cursor shown changes.  While the pointer
//    is over the lock window and the cursor shown is not one Qt showed
//    there, Qt's cursor for the window is applied again.
//  * Input-only windows over it (invisible, they take every click): stacked
//    below it, as override-redirect windows are.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/x11/Screens.h"
#include "platform/x11/Xcb.h"

namespace x11 {

// Where the program keeps its window, when it keeps one: the top-left
// corner of the window on the screen, in Qt's pixels.  The guard reads it
// when the lock begins and writes it when it centres the window anew, so
// that the program and the guard never pull the window two ways.
struct KeptPlace {
    std::function<bool(QPoint&)> read;  // false: the program keeps none
    std::function<void(const QPoint&)> write;
};

class LockWindowGuard : public QObject {
    Q_OBJECT
public:
    // lockWidget gives the top-level widget of the lock window (null: none);
    // ours tells whether a top-level window belongs to this program.
    LockWindowGuard(const Screen& screen, Screens& screens, std::function<QWidget*()> lockWidget,
                    std::function<bool(xcb_window_t)> ours, KeptPlace place = {});

    // The desktop is locked: the window is raised, focused and kept.
    void Start();
    // Unlocked: it is left alone again.
    void Stop();
    bool Guarding() const { return guarding_; }

    // One X event; true when it is taken care of here and Qt must not see it.
    bool Handle(xcb_generic_event_t* event);

signals:
    // The window was put somewhere else, or made anew: rectangles taken of
    // it are stale.
    void Replaced();

private:
    xcb_window_t Window() const;
    void RaiseAndFocus();
    void KeepOnTop();
    struct Cover {
        xcb_window_t window;
        bool ownStacking;  // override-redirect or input-only: no window manager stacks it
    };
    std::vector<Cover> CoveringOthers(xcb_window_t top);
    void WatchExtensions(xcb_window_t w);
    void KeepStates();
    void KeepShape();
    void KeepCursor();
    void CursorShown(std::uint32_t serial);
    void LearnShownCursor();
    void TakeFocusBack();
    void CheckPlace();
    void Centre();
    void BringBack();
    void Recreate();
    void Later(void (LockWindowGuard::*step)());

    Screen screen_;
    xcb_connection_t* c_;
    Screens& screens_;
    std::function<QWidget*()> lockWidget_;
    std::function<bool(xcb_window_t)> ours_;
    KeptPlace place_;
    bool guarding_ = false;
    bool rootHadSubstructure_ = false;
    bool aboveSet_ = false;
    xcb_window_t aboveWindow_ = 0;
    xcb_window_t watchedTop_ = 0;
    xcb_window_t deadWindow_ = 0;
    int x_ = 0, y_ = 0;  // where the client area belongs on the root
    QSize size_;         // its size when locked
    bool placed_ = false;
    bool checkQueued_ = false;
    bool statesQueued_ = false;
    bool aboveSeen_ = false;  // the window manager put "above" into the state
    bool shapeQueued_ = false;
    bool cursorQueued_ = false;
    std::uint8_t shapeEvent_ = 0;   // the shape extension's first event, 0: none
    std::uint8_t xfixesEvent_ = 0;  // XFixes' first event, 0: none
    bool extensionsKnown_ = false;
    // Serials of the cursors Qt showed over the lock window.
    std::vector<std::uint32_t> ourCursors_;
};

}  // namespace x11
