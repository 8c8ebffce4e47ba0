// The one thin layer over xcb that every X file uses: owned replies, atoms,
// the screen, and one error policy.
//
// Error policy: a request whose error we would only log (a window another
// client destroyed meanwhile, a grab on a window that is not viewable yet)
// is asked through Ask() or Check(), which take the error and drop it, so
// that Qt's queue never sees it.  Nothing here throws or aborts: a missing
// reply is an empty Reply, and every caller treats that as "no answer".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply of the server, freed once when it goes.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply to a request, dropping its error.
//   auto g = Ask(xcb_get_geometry_reply, c, xcb_get_geometry(c, w));
template <class R, class Cookie>
Reply<R> Ask(R* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<R> r(reply(c, cookie, &error));
    std::free(error);
    return r;
}

// Waits for a checked request to be carried out; true when it gave no error.
bool Check(xcb_connection_t* c, xcb_void_cookie_t cookie);

// A round trip: once it returns the server has carried out every request
// made before, so another client sees its effect.
void Sync(xcb_connection_t* c);

// The atom of a name, interned once per connection and name.
xcb_atom_t Atom(xcb_connection_t* c, const std::string& name);
// Asks for the atoms of these names at once, without waiting: Atom() takes
// each answer when it is first needed, by then most likely come, where
// asking one at a time then costs a round trip each.
void AskAtoms(xcb_connection_t* c, std::initializer_list<const char*> names);

// xcb-ewmh's view of the connection: the desktop's window-manager atoms
// (interned once per connection, in one batch) for its typed requests;
// nullptr when the server did not answer.
xcb_ewmh_connection_t* Ewmh(xcb_connection_t* c);

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The screen the connection works on.
struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int number = 0;

    // The whole root window, as the server has it now.
    Rect RootRect() const;
    // Whether a window manager owns WM_Sn.
    bool WindowManagerRunning() const;
    // The depth of one of the screen's visuals; 0 for none of them.
    int DepthOf(xcb_visualid_t visual) const;
};

// The window that owns a selection now; 0 for none.
xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection);

// Adds events to those this connection already selects on w (Qt's own
// selection stays), or takes them away again; returns the mask before.
std::uint32_t SelectEvents(xcb_connection_t* c, xcb_window_t w, std::uint32_t mask);
void DeselectEvents(xcb_connection_t* c, xcb_window_t w, std::uint32_t mask);

// w's parent, or 0 when w is gone.
xcb_window_t Parent(xcb_connection_t* c, xcb_window_t w);
// The child of the root that holds w (w itself when not reparented, 0 when
// gone or not under the root).
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t w);
// w's outer rectangle on the root, its X border included.
bool OuterOnRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, Rect& r);
bool Viewable(xcb_connection_t* c, xcb_window_t w);

// A 32-bit client message about window, of the given type (not named
// ClientMessage: Xlib defines that as a macro).
xcb_client_message_event_t ClientMessageTo(xcb_window_t window, xcb_atom_t type,
                                           std::initializer_list<std::uint32_t> data);

// A client message to the root, as the window-manager protocols send them.
void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                std::uint32_t d1, std::uint32_t d2, std::uint32_t d3 = 1);

}  // namespace x11
