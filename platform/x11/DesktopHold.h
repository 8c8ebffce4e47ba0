// The security core: the keyboard and the pointer held for the lock, and
// kept held whatever another client does.
//
// What it holds against, and how:
//  * The keyboard grab lives on the root window, which nothing can unmap,
//    reparent or destroy.  A grab on the lock window would end the moment
//    the window (or a window manager's frame around it) stopped being
//    viewable, and an outside client that sends UnmapWindow and GrabKeyboard
//    in one batch would get the keyboard before any reaction of ours.  With
//    owner events on, keys still reach our own focused window as usual; keys
//    that the server reports on the root (the focus is elsewhere) are handed
//    to the lock window in their order (KeyRouter).
//  * The pointer grab is on the root too, confined to an input-only window
//    of our own covering the rectangle, stacked below everything so that it
//    takes no click.  The server ends a pointer grab when its confinement
//    window stops being viewable, and another client can unmap, move,
//    restack or destroy that window: each is seen (StructureNotify) and
//    undone at once, and the grab is taken again.  A failing GrabPointer of
//    another client with no confinement resets ours to the root before it
//    is refused, and nothing tells us: motion outside the rectangle takes
//    the confinement again, which puts the pointer back inside.
//  * Qt's popups ungrab the keyboard and the pointer when they close: both
//    are taken again as soon as no popup is open.
//  * A grab that cannot be had (another client holds it) is retried (Hold).
// What no client can stop is said in docs/architecture.md.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/x11/Hold.h"
#include "platform/x11/KeyRouter.h"
#include "platform/x11/Xcb.h"

namespace x11 {

class DesktopHold : public QObject {
    Q_OBJECT
public:
    // lockWindow gives the window that takes the keys (0 while there is none).
    DesktopHold(const Screen& screen, std::function<xcb_window_t()> lockWindow);
    ~DesktopHold() override;

    // The keyboard, held for the lock (retried until it holds), or let go.
    void HoldKeyboard();
    void ReleaseKeyboard();
    // Takes the keyboard once, before the lock window exists; keys typed
    // meanwhile wait for it.  Does nothing when another client holds it.
    void HoldKeyboardEarly();
    // The start did not lock: the kept keys go to the window, the keyboard
    // is let go.
    void EndEarlyHold();
    bool KeyboardHeld() const { return keyboard_.held(); }

    // Confines the pointer to r (clipped to the screen), or lets it go.
    void Confine(const Rect& r);
    void ReleasePointer();
    bool PointerConfined() const { return pointer_.held(); }
    bool PointerWanted() const { return pointer_.wanted(); }
    const Rect& Confinement() const { return confinement_; }
    xcb_window_t ConfinementWindow() const { return confineWindow_; }

    // One X event; true when it is taken care of here and Qt must not see it.
    bool Handle(xcb_generic_event_t* event);
    // Qt may have dropped our grabs (a popup closed): take them again once
    // the event at hand is done.
    void QueueRetake();

signals:
    // The keyboard is held now; fresh: it was not just before.
    void KeyboardTaken(bool fresh);

private:
    int GrabKeyboard();
    int GrabPointer();
    Rect ConfinementWindowRect() const;
    void PlaceConfinementWindow();
    void ConfinementWindowChanged(xcb_generic_event_t* event);

    Screen screen_;
    xcb_connection_t* c_;
    std::function<xcb_window_t()> lockWindow_;
    Hold keyboard_;
    Hold pointer_;
    KeyRouter keys_;
    bool early_ = false;
    Rect confinement_;
    xcb_window_t confineWindow_ = 0;
    bool retakeQueued_ = false;
};

}  // namespace x11
