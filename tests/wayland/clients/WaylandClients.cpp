/*
 * Small Wayland clients for the tests, each speaking to the compositor over its own socket. A
 * Connection binds the globals it knows and its listeners record what the compositor sends, such
 * as focus, keys, clicks and serials. Those records change while the connection is dispatched, so
 * a test has to call Dispatch() or Roundtrip() before it looks at them. Window, SessionLock and
 * VirtualPointer send their requests through a Connection they refer to but do not own, so they
 * must be destroyed before it. Listeners hold plain pointers to these objects, which therefore
 * must not move while events can arrive.
 */
#include "WaylandClients.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace testsupport::wl {
namespace {

// Milliseconds on the monotonic clock: 5 s and 250000000 ns give 5250. The cast keeps the low 32
// bits, the width of the protocol's timestamps, so the value wraps after about 49 days of uptime.
uint32_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Listeners of the seat, the outputs and the registry are registered with the Connection as their
// data, which makes this cast valid.
Connection* Of(void* data) { return static_cast<Connection*>(data); }

// --- the seat's keyboard and pointer --------------------------------------

void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
// The serial is kept because a later request, such as a popup's grab, has to name the input event
// it answers.
void KeyboardEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array*) {
    Of(data)->keyboardFocus = surface;
    Of(data)->lastSerial = serial;
}
// Compares first, so that a leave for one surface cannot wipe out focus recorded for another.
void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
    if (Of(data)->keyboardFocus == surface) Of(data)->keyboardFocus = nullptr;
}
// Presses and releases both renew the serial, but only presses are recorded. Key repeat is left to
// clients at this protocol version, so a held key adds one entry.
void KeyboardKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
    Of(data)->lastSerial = serial;
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Of(data)->keysPressed.push_back(key);
}
// Does nothing but has to exist, like the other empty handlers here: libwayland aborts when an
// event arrives whose listener entry is null.
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener keyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                               KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// The serial is stored twice because set_cursor needs that of the latest enter, while lastSerial
// moves on with each click or key.
void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    Of(data)->pointerFocus = surface;
    Of(data)->lastSerial = serial;
    Of(data)->pointerEnterSerial = serial;
    Of(data)->pointerX = wl_fixed_to_double(x);
    Of(data)->pointerY = wl_fixed_to_double(y);
}
void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
    if (Of(data)->pointerFocus == surface) Of(data)->pointerFocus = nullptr;
}
// Positions are relative to the surface and come as fixed-point numbers with 8 fractional bits, so
// a raw 384 is 1.5.
void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Of(data)->pointerX = wl_fixed_to_double(x);
    Of(data)->pointerY = wl_fixed_to_double(y);
}
void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t, uint32_t state) {
    Of(data)->lastSerial = serial;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) Of(data)->buttonsPressed++;
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
// The last entry may be null because its event came with a later version of the seat than the 5
// that Global() binds at most.
const wl_pointer_listener pointerListener = {PointerEnter,        PointerLeave, PointerMotion,     PointerButton,
                                             PointerAxis,         PointerFrame, PointerAxisSource, PointerAxisStop,
                                             PointerAxisDiscrete, nullptr};

// The event can be sent again whenever the seat changes. The null checks keep one keyboard and one
// pointer per connection, as a second object would record every key or click twice.
void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    Connection* c = Of(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
        c->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c->keyboard, &keyboardListener, c);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
        c->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c->pointer, &pointerListener, c);
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {SeatCapabilities, SeatName};

// A client that does not answer pings may be treated as hung, so the pong is sent straight from
// the handler.
void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {Ping};

// --- outputs and globals ---------------------------------------------------

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {
}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
// Comes after the output was bound. All outputs share one listener, so the entry is found by
// comparing the proxy.
void OutputName(void* data, wl_output* output, const char* name) {
    for (auto& o : Of(data)->outputs)
        if (o.output == output) o.name = name;
}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {OutputGeometry, OutputMode, OutputDone,
                                           OutputScale,    OutputName, OutputDescription};

// Called for each global at connection time and again for those that appear later, which is how an
// output added during a test ends up in outputs. Interfaces not named here are ignored, and the
// pointer of one that is not offered is not set here.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    Connection* c = Of(data);
    // Binds the lower of the offered and the wanted version: offered 6 with max 4 gives 4, offered
    // 3 gives 3. Going above the offer is a protocol error, and going above max could bring events
    // that the listeners have no handler for.
    auto bind = [&](const wl_interface* i, uint32_t max) {
        return wl_registry_bind(registry, name, i, version < max ? version : max);
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        c->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        c->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        c->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(c->seat, &seatListener, c);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        // Entries are appended in the order of announcement, and that position is the index given
        // to SessionLock::Cover(). The name stays empty until OutputName() runs.
        c->outputs.push_back({output, ""});
        wl_output_add_listener(output, &outputListener, c);
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->wmBase, &wmBaseListener, c);
    } else if (std::strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0) {
        c->lockManager = static_cast<ext_session_lock_manager_v1*>(bind(&ext_session_lock_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_pointer_constraints_v1_interface.name) == 0) {
        c->constraints = static_cast<zwp_pointer_constraints_v1*>(bind(&zwp_pointer_constraints_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        c->virtualPointers =
            static_cast<zwlr_virtual_pointer_manager_v1*>(bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
    }
}
// Removed outputs keep their entry, so the indices of the others do not shift.
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {Global, GlobalRemove};

}  // namespace

// Does not throw when it cannot connect: display is then left unset and ok() returns false.
Connection::Connection(const std::string& socketPath) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds. The array was zeroed above, so the path
    // stays terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    // From here on libwayland owns the descriptor and closes it on disconnect.
    display = wl_display_connect_to_fd(fd);
    if (!display) return;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    // One roundtrip would not do: Global() sends its binds while the first is being dispatched,
    // and the replies to those come with the second.
    Roundtrip();  // the globals
    Roundtrip();  // the seat's capabilities, the outputs' names
}

// Closing the socket makes the compositor drop everything this client had, so the remaining
// objects are not destroyed one by one. For a client holding the session lock this is the same as
// dying.
Connection::~Connection() {
    if (display) wl_display_disconnect(display);
}

// False both for a connection that was never made and for one that has met a fatal error, which
// libwayland keeps for good.
bool Connection::ok() const { return display && wl_display_get_error(display) == 0; }

// Sends what is queued and handles what has arrived, without waiting for more. Tests call it
// inside a polling condition, often for several connections in turn, where blocking on one would
// starve the others.
void Connection::Dispatch() {
    if (!display) return;
    wl_display_flush(display);
    // Reading can be prepared only while the queue is empty, so events left from earlier are
    // dispatched first. A negative result means that the connection has failed.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return;
    }
    // The timeout of 0 makes this a mere look at whether data is waiting.
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
        wl_display_read_events(display);
    } else {
        // Each successful prepare must be followed by a read or a cancel, or a later read would
        // wait for this one.
        wl_display_cancel_read(display);
    }
    // read_events only puts events into the queue. The handlers run here.
    wl_display_dispatch_pending(display);
}

// Blocks until the compositor has handled all requests sent before and the events up to its answer
// have been dispatched. This is what lets a test check that something did not happen.
bool Connection::Roundtrip() { return display && wl_display_roundtrip(display) >= 0; }

// Returns the interface and the code, as in "ext_session_lock_v1 3". The result is empty if there
// was no protocol error, which includes a connection that merely closed. The "?" stands for an
// object the client no longer knows.
std::string Connection::ProtocolError() const {
    if (!display || wl_display_get_error(display) != EPROTO) return "";
    const wl_interface* interface = nullptr;
    uint32_t code = wl_display_get_protocol_error(display, &interface, nullptr);
    return std::string(interface ? interface->name : "?") + " " + std::to_string(code);
}

// Makes a buffer of one colour in shared memory, 4 bytes per pixel: 10 by 10 gives a stride of 40
// and a size of 400 bytes. The Connection keeps the pointer in buffers_, so callers do not destroy
// it.
wl_buffer* Connection::Buffer(int width, int height, uint32_t rgb) {
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * height;
    int fd = memfd_create("brask-test-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    auto* p = static_cast<uint32_t*>(pixels);
    // The format ignores the top byte, which is set to ff all the same: 0x00ff00 is stored as
    // 0xff00ff00.
    for (size_t i = 0; i < size / 4; ++i) p[i] = 0xff000000u | rgb;
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, so the pool and the
    // descriptor can go as soon as it exists.
    wl_shm_pool_destroy(pool);
    close(fd);
    buffers_.push_back(buffer);
    return buffer;
}

wl_surface* Connection::CreateSurface() { return wl_compositor_create_surface(compositor); }

// --- Window ------------------------------------------------------------------

Window::Window(Connection& connection, const std::string& appId, int width, int height, uint32_t rgb)
    : connection_(connection), width_(width), height_(height), rgb_(rgb) {
    // Static because libwayland stores the pointer and not a copy, so the listener has to outlive
    // the constructor.
    static const xdg_surface_listener listener = {&Window::Configure};
    surface_ = connection.CreateSurface();
    xdgSurface_ = xdg_wm_base_get_xdg_surface(connection.wmBase, surface_);
    xdg_surface_add_listener(xdgSurface_, &listener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_set_app_id(toplevel_, appId.c_str());
    // This commit has no buffer on purpose: it asks for the first configure, and xdg-shell forbids
    // attaching a buffer before that one is acknowledged. Configure() then draws the window.
    wl_surface_commit(surface_);
    wl_display_flush(connection.display);
}

// The order is prescribed by xdg-shell: the role goes first, then the xdg_surface, then the
// surface beneath both.
Window::~Window() {
    xdg_toplevel_destroy(toplevel_);
    xdg_surface_destroy(xdgSurface_);
    wl_surface_destroy(surface_);
    wl_display_flush(connection_.display);
}

// Runs for each configure and draws anew at the size given to the constructor. mapped_ tells that
// the buffer was queued, so a test needs a roundtrip before it can rely on the compositor having
// seen it.
void Window::Configure(void* data, xdg_surface* xdgSurface, uint32_t serial) {
    auto* w = static_cast<Window*>(data);
    xdg_surface_ack_configure(xdgSurface, serial);
    wl_surface_attach(w->surface_, w->connection_.Buffer(w->width_, w->height_, w->rgb_), 0, 0);
    wl_surface_damage(w->surface_, 0, 0, w->width_, w->height_);
    wl_surface_commit(w->surface_);
    w->mapped_ = true;
}

// Makes two buffers once and swaps between them, the second in the inverted colour: 0x00ff00
// alternates with 0xff00ff. Their contents do not change afterwards, so they can be attached again
// and again.
void Window::KeepRedrawing() {
    frames_[0] = connection_.Buffer(width_, height_, rgb_);
    frames_[1] = connection_.Buffer(width_, height_, ~rgb_ & 0xffffffu);
    DrawNextFrame();
}

// The frame callback belongs to the next commit, so it has to be requested before it. The counter
// picks buffer 0, 1, 0, 1 and so on.
void Window::DrawNextFrame() {
    static const wl_callback_listener listener = {&Window::FrameShown};
    wl_callback_add_listener(wl_surface_frame(surface_), &listener, this);
    wl_surface_attach(surface_, frames_[frameCount_++ % 2], 0, 0);
    wl_surface_damage(surface_, 0, 0, width_, height_);
    wl_surface_commit(surface_);
    wl_display_flush(connection_.display);
}

// A frame callback fires once, so it is destroyed and DrawNextFrame() asks for another. The loop
// keeps going for as long as the connection is dispatched.
void Window::FrameShown(void* data, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    static_cast<Window*>(data)->DrawNextFrame();
}

// Opens a popup of 100 by 50 at a one-pixel anchor near the window's top left corner. It is drawn
// later, in PopupConfigure(), so the test has to dispatch until popupMapped().
void Window::OpenGrabbingPopup() {
    static const xdg_surface_listener listener = {&Window::PopupConfigure};
    static const xdg_popup_listener popupListener = {[](void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {},
                                                     [](void*, xdg_popup*) {}, [](void*, xdg_popup*, uint32_t) {}};
    xdg_positioner* positioner = xdg_wm_base_create_positioner(connection_.wmBase);
    xdg_positioner_set_size(positioner, 100, 50);
    xdg_positioner_set_anchor_rect(positioner, 10, 10, 1, 1);
    popupSurface_ = connection_.CreateSurface();
    popupXdgSurface_ = xdg_wm_base_get_xdg_surface(connection_.wmBase, popupSurface_);
    xdg_surface_add_listener(popupXdgSurface_, &listener, this);
    xdg_popup* popup = xdg_surface_get_popup(popupXdgSurface_, xdgSurface_, positioner);
    xdg_popup_add_listener(popup, &popupListener, this);
    xdg_positioner_destroy(positioner);
    // The grab has to be requested before the popup is mapped, and it carries the serial of the
    // latest input event seen on this connection.
    xdg_popup_grab(popup, connection_.seat, connection_.lastSerial);
    wl_surface_commit(popupSurface_);
    wl_display_flush(connection_.display);
}

// Draws at the size set on the positioner, so the two must be changed together.
void Window::PopupConfigure(void* data, xdg_surface* xdgSurface, uint32_t serial) {
    auto* w = static_cast<Window*>(data);
    xdg_surface_ack_configure(xdgSurface, serial);
    wl_surface_attach(w->popupSurface_, w->connection_.Buffer(100, 50, w->rgb_), 0, 0);
    wl_surface_commit(w->popupSurface_);
    w->popupMapped_ = true;
}

// --- SessionLock -------------------------------------------------------------

SessionLock::SessionLock(Connection& connection) : connection_(connection) {
    // The request goes out at once, so the session begins to lock on construction, before any
    // surface exists. The answer is `locked` or `finished`, noted by the handlers below when the
    // connection is dispatched.
    static const ext_session_lock_v1_listener listener = {&SessionLock::Locked, &SessionLock::Finished};
    lock_ = ext_session_lock_manager_v1_lock(connection.lockManager);
    ext_session_lock_v1_add_listener(lock_, &listener, this);
    wl_display_flush(connection.display);
}

// Destroys the lock surfaces, each before its wl_surface, but not the lock itself. A lock neither
// unlocked nor destroyed stays in force until the connection closes, and then counts as abandoned.
SessionLock::~SessionLock() {
    for (auto& s : surfaces_) {
        if (s->lockSurface) ext_session_lock_surface_v1_destroy(s->lockSurface);
        if (s->surface) wl_surface_destroy(s->surface);
    }
    if (connection_.display) wl_display_flush(connection_.display);
}

// Nothing here resets these flags, so locked() still tells after an unlock that the lock was once
// granted.
void SessionLock::Locked(void* data, ext_session_lock_v1*) { static_cast<SessionLock*>(data)->locked_ = true; }
void SessionLock::Finished(void* data, ext_session_lock_v1*) { static_cast<SessionLock*>(data)->finished_ = true; }

// Stores the latest serial and size, which the error cases use to build their own acknowledgement
// and buffer. With Draw::Never it stops there, otherwise the surface is drawn at once.
void SessionLock::Configure(void* data, ext_session_lock_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
    auto* pair = static_cast<std::pair<SessionLock*, LockSurface*>*>(data);
    LockSurface& s = *pair->second;
    s.configured = true;
    s.serial = serial;
    s.width = w;
    s.height = h;
    if (s.draw == LockSurface::Draw::OnConfigure) pair->first->DrawNow(s);
}

// The output is an index into the connection's list, and at() throws if it has not been announced
// yet. A surface passed in belongs to the lock from then on and is destroyed with it.
LockSurface& SessionLock::Cover(size_t output, LockSurface::Draw draw, wl_surface* surface) {
    static const ext_session_lock_surface_v1_listener listener = {&SessionLock::Configure};
    auto s = std::make_unique<LockSurface>();
    s->draw = draw;
    s->surface = surface ? surface : connection_.CreateSurface();
    s->lockSurface = ext_session_lock_v1_get_lock_surface(lock_, s->surface, connection_.outputs.at(output).output);
    // The listener's data lives as long as the lock surface: leaked on purpose
    // with it for the test's lifetime.
    auto* pair = new std::pair<SessionLock*, LockSurface*>(this, s.get());
    ext_session_lock_surface_v1_add_listener(s->lockSurface, &listener, pair);
    wl_display_flush(connection_.display);
    // The vector holds pointers, so the LockSurface stays where it is when the vector grows. Both
    // the listener's data and the reference returned here depend on that.
    surfaces_.push_back(std::move(s));
    return *surfaces_.back();
}

// The acknowledgement has to come before the commit, and the buffer must have exactly the
// configured size, as the protocol makes a fatal error of breaking either rule.
void SessionLock::DrawNow(LockSurface& s) {
    ext_session_lock_surface_v1_ack_configure(s.lockSurface, s.serial);
    wl_surface_attach(s.surface, connection_.Buffer(s.width, s.height, s.rgb), 0, 0);
    wl_surface_damage(s.surface, 0, 0, s.width, s.height);
    wl_surface_commit(s.surface);
    wl_display_flush(connection_.display);
}

// Legal only after `locked`. The request destroys the proxy, so the pointer is cleared, and the
// roundtrip makes sure the compositor has unlocked before the client can go on to disconnect.
void SessionLock::UnlockAndDestroy() {
    ext_session_lock_v1_unlock_and_destroy(lock_);
    lock_ = nullptr;
    connection_.Roundtrip();
}

// The counterpart for a lock that was refused or not yet granted. After `locked` the same request
// is a protocol error.
void SessionLock::Destroy() {
    ext_session_lock_v1_destroy(lock_);
    lock_ = nullptr;
    connection_.Roundtrip();
}

// --- VirtualPointer ----------------------------------------------------------

VirtualPointer::VirtualPointer(Connection& connection) : connection_(connection) {
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection.virtualPointers, connection.seat);
    // Makes the compositor create the device before the constructor returns, so the first motion
    // finds it in place.
    connection.Roundtrip();
}

VirtualPointer::~VirtualPointer() {
    zwlr_virtual_pointer_v1_destroy(pointer_);
    wl_display_flush(connection_.display);
}

// Moves relative to the current position. The frame closes the group of events, and after the
// roundtrip the compositor has handled it, so a test may ask for the cursor straight away.
void VirtualPointer::MoveBy(double dx, double dy) {
    zwlr_virtual_pointer_v1_motion(pointer_, NowMs(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_.Roundtrip();
}

// Sends the position as a share of the given extent: 1000 of 1440 lies about 69 percent across,
// whatever the cursor's place was before.
void VirtualPointer::MoveTo(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_.Roundtrip();
}

uint32_t VirtualPointer::Now() { return NowMs(); }

// Press and release carry the caller's time, so a test can choose the interval between two clicks
// instead of depending on how fast it runs. Times from Now() are on the same clock as those of the
// other methods.
void VirtualPointer::ClickAt(uint32_t timeMs, uint32_t button) {
    zwlr_virtual_pointer_v1_button(pointer_, timeMs, button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    zwlr_virtual_pointer_v1_button(pointer_, timeMs, button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_.Roundtrip();
}

// Press and release are sent in frames of their own, so that they count as two separate steps and
// not as one group.
void VirtualPointer::Click(uint32_t button) {
    zwlr_virtual_pointer_v1_button(pointer_, NowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    zwlr_virtual_pointer_v1_button(pointer_, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_.Roundtrip();
}

}  // namespace testsupport::wl
