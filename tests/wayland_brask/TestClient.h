// A Wayland client of the test's own on the test compositor: a plain window
// that counts the keys it is sent, and a virtual keyboard that types as a
// person would (a US keymap, Shift and Alt as held modifiers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_keyboard;
struct wl_surface;
struct wl_buffer;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_screencopy_manager_v1;
struct wl_output;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;

namespace waylandtest {

class TestClient {
public:
    // Connects to the compositor's socket (in XDG_RUNTIME_DIR); ok() says
    // whether it did.
    explicit TestClient(const std::string& socket);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Handles what the compositor sent so far; false once the connection broke.
    bool Dispatch();

    // ---- A plain window ----
    // Maps a window of 64x64 (waits for its configure, 5 s at most).
    bool MapWindow();
    // Key presses the window was sent, and whether it has the keyboard now.
    int KeysReceived() const { return keysReceived_; }
    bool HasKeyboard() const { return keyboardFocus_; }

    // ---- What the first output shows ----
    // A copy through the compositor's screen copy (0xAARRGGBB, rows top
    // down); empty when it could not be had.
    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xffffffu; }
    };
    Picture CaptureOutput();

    // ---- The virtual keyboard ----
    // Types the text (letters, digits, what the US keymap has), key by key.
    void Type(const std::string& text);
    // One key by its keysym name ("Return", "Tab", "h"), modifiers held
    // around it ("Alt", "Shift", "Alt+Shift").
    void Tap(const std::string& keysym, const std::string& modifiers = "");

private:
    static void OnGlobal(void*, wl_registry*, std::uint32_t, const char*, std::uint32_t);
    bool EnsureVirtualKeyboard();
    void SendKey(std::uint32_t evdevCode, bool pressed);
    void SendModifiers(std::uint32_t depressed);
    bool FindKey(std::uint32_t keysym, std::uint32_t* code, bool* shifted) const;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    wl_output* output_ = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool configured_ = false;
    int keysReceived_ = 0;
    bool keyboardFocus_ = false;
    std::uint32_t time_ = 1;
};

}  // namespace waylandtest
