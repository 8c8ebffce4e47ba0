// Small Wayland clients for the tests, each on its own connection in the
// test's process: an ordinary window that records the input it gets, a
// session locker that can also break the protocol on purpose, and a virtual
// pointer.  Nothing here blocks: Dispatch() handles what has arrived, so a
// test calls it inside WaitUntil.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct zwp_pointer_constraints_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace testsupport::wl {

struct Output {
    wl_output* output = nullptr;
    std::string name;
};

// One client connection, its globals, and what its seat told it.
class Connection {
public:
    // Connects to the socket at path (a compositor's runtimeDir/display).
    explicit Connection(const std::string& socketPath);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const;
    // Sends what is queued and handles what arrived, without waiting.
    void Dispatch();
    // Waits for the compositor to answer everything sent; false once the
    // connection is broken.
    bool Roundtrip();
    // The protocol error that ended the connection ("interface code"), or "".
    std::string ProtocolError() const;

    // A shared-memory buffer of one opaque colour (0xRRGGBB).
    wl_buffer* Buffer(int width, int height, uint32_t rgb);
    wl_surface* CreateSurface();

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xdg_wm_base* wmBase = nullptr;
    ext_session_lock_manager_v1* lockManager = nullptr;
    zwp_pointer_constraints_v1* constraints = nullptr;
    zwlr_virtual_pointer_manager_v1* virtualPointers = nullptr;
    std::vector<Output> outputs;

    // The seat's news: where the keyboard and the pointer are, what came.
    wl_surface* keyboardFocus = nullptr;
    wl_surface* pointerFocus = nullptr;
    std::vector<uint32_t> keysPressed;  // evdev codes, in order
    int buttonsPressed = 0;
    double pointerX = 0, pointerY = 0;  // surface-local, last motion or enter
    uint32_t lastSerial = 0;
    uint32_t pointerEnterSerial = 0;  // of the latest pointer enter

private:
    std::vector<wl_buffer*> buffers_;
};

// An xdg-shell toplevel of one colour.
class Window {
public:
    Window(Connection& connection, const std::string& appId, int width, int height, uint32_t rgb);
    ~Window();
    bool mapped() const { return mapped_; }
    wl_surface* surface() const { return surface_; }
    bool hasKeyboard() const { return connection_.keyboardFocus == surface_; }
    // Opens a popup that grabs the seat (as a menu does), with the serial of
    // the connection's last input event.
    void OpenGrabbingPopup();
    bool popupMapped() const { return popupMapped_; }
    wl_surface* popupSurface() const { return popupSurface_; }
    // From now on draws itself anew, in another colour, on every frame the
    // compositor shows (as a video or an animation does).
    void KeepRedrawing();

private:
    static void Configure(void* data, xdg_surface* xdgSurface, uint32_t serial);
    static void FrameShown(void* data, wl_callback* callback, uint32_t time);
    void DrawNextFrame();
    static void PopupConfigure(void* data, xdg_surface* xdgSurface, uint32_t serial);
    Connection& connection_;
    wl_surface* popupSurface_ = nullptr;
    xdg_surface* popupXdgSurface_ = nullptr;
    bool popupMapped_ = false;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    int width_, height_;
    uint32_t rgb_;
    bool mapped_ = false;
    wl_buffer* frames_[2] = {nullptr, nullptr};
    unsigned frameCount_ = 0;
};

struct LockSurface {
    enum class Draw { OnConfigure, Never };
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;
    Draw draw = Draw::OnConfigure;
    uint32_t rgb = 0x336699;
    bool configured = false;
    uint32_t serial = 0, width = 0, height = 0;
};

// A locker: asks for the lock when made.
class SessionLock {
public:
    explicit SessionLock(Connection& connection);
    ~SessionLock();
    bool locked() const { return locked_; }
    bool finished() const { return finished_; }
    // A lock surface on the connection's output i (a fresh wl_surface unless
    // one is given), drawn at the configured size when configured unless
    // told otherwise.
    LockSurface& Cover(size_t output, LockSurface::Draw draw = LockSurface::Draw::OnConfigure,
                       wl_surface* surface = nullptr);
    // Acks the last configure and commits a buffer of the configured size.
    void DrawNow(LockSurface& s);
    void CoverAll() {
        for (size_t i = 0; i < connection_.outputs.size(); ++i) Cover(i);
    }
    void UnlockAndDestroy();
    void Destroy();
    ext_session_lock_v1* lock() const { return lock_; }
    std::vector<std::unique_ptr<LockSurface>>& surfaces() { return surfaces_; }

private:
    static void Locked(void* data, ext_session_lock_v1*);
    static void Finished(void* data, ext_session_lock_v1*);
    static void Configure(void* data, ext_session_lock_surface_v1*, uint32_t serial, uint32_t w, uint32_t h);
    Connection& connection_;
    ext_session_lock_v1* lock_ = nullptr;
    bool locked_ = false, finished_ = false;
    std::vector<std::unique_ptr<LockSurface>> surfaces_;
};

// A virtual pointer of the connection's seat.
class VirtualPointer {
public:
    explicit VirtualPointer(Connection& connection);
    ~VirtualPointer();
    void MoveBy(double dx, double dy);
    // To (x, y) of the whole layout, given its size.
    void MoveTo(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void Click(uint32_t button = 0x110 /* BTN_LEFT */);
    // A press and a release that the compositor is told happened at timeMs
    // (CLOCK_MONOTONIC milliseconds, as the other events' times), whenever
    // they are sent.
    void ClickAt(uint32_t timeMs, uint32_t button);
    static uint32_t Now();

private:
    Connection& connection_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace testsupport::wl
