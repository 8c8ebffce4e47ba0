// The one place where keys and pointer events reach the window's widgets.
//
//  * While the desktop is held, the holding process's grabs receive every
//    key and pointer event; it passes them here, and they go to Qt as the
//    server's own events: sent by us to our own windows (a key to the
//    window Qt has the focus in, a pointer event to our top-level window
//    under the pointer, or to the one that took the press while a button is
//    down), so that Qt's keyboard state, shortcut map (access keys), popups
//    and focus handling see them exactly as typed.  Their order is the order
//    in which the grabs received them.
//  * Unlocked, the server's events reach the widgets directly.
//  * Key and pointer events that other clients send (XSendEvent) are
//    nobody's typing: only the server's own events and the ones sent here
//    (each carries a number only this process knows, and is expected in
//    the order it was sent) reach Qt.
//  * A grab by another client (the holding process) takes the X focus away
//    only for the grab's time: the focus change it reports is kept from Qt,
//    so that the lock window stays Qt's active window and its access keys
//    and default button keep working while the desktop is held.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <xcb/xcb.h>

#include "platform/hold/HoldProtocol.h"

namespace x11 {

class InputRelay {
public:
    // lockWindow: the window that takes keys when Qt has the focus nowhere.
    InputRelay(xcb_connection_t* c, xcb_window_t root, std::function<xcb_window_t()> lockWindow);

    // What Deliver() sent goes out (once per batch of input, not per event).
    void Flush();
    // Input the holding process received.  Kept while the window cannot
    // take it (a start that is about to lock, before the lock window has the
    // focus), unless a modal box asks for it.
    void Deliver(const hold::Message& m);
    // The lock window takes input now (the lock is set, or the start did not
    // lock): what was kept goes to it, in order.
    void Accept();
    // Something may take input now (the focus moved): kept input goes where
    // it may.
    void FocusMoved();
    // One X event; true when Qt must not see it.
    bool Handle(xcb_generic_event_t* event);
    // Whether the desktop is held: Qt's active window is then kept on ours.
    void SetHeld(bool held);

private:
    using Bytes = std::array<std::uint8_t, 32>;
    void Send(xcb_window_t target, Bytes bytes);
    xcb_window_t KeyTarget() const;
    xcb_window_t PointerTarget(int x, int y, int* localX, int* localY);
    void KeepActive();
    bool Takes() const;
    void Hand(const hold::Message& m);

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::function<xcb_window_t()> lockWindow_;
    std::uint32_t token_;
    std::deque<Bytes> expected_;
    bool held_ = false;
    bool accepting_ = false;
    bool unflushed_ = false;
    std::deque<hold::Message> kept_;
    int buttonsDown_ = 0;
    xcb_window_t pressWindow_ = 0;
    int pressOriginX_ = 0, pressOriginY_ = 0;
};

}  // namespace x11
