// A Wayland client of the test's own on the test compositor: a virtual
// keyboard that types as a person would (a US keymap, Shift, Ctrl and Alt
// held around a key), and a copy of what the first output shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_seat;
struct wl_keyboard;
struct wl_buffer;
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
    // One key pressed and left down, and its release (a key held).
    void Press(const std::string& keysym);
    void Release(const std::string& keysym);
    // Shift pressed and let go as modifiers alone, with no key: the seat takes
    // this keyboard, and its keymap goes to every client.
    void TakeSeat();

    // ---- What the seat's keyboard says ----
    // The key repeat the compositor announces (wl_keyboard.repeat_info), as
    // it stands once everything sent so far has been answered.
    struct Repeat {
        int rate = -1;   // repeats a second; 0: none
        int delay = -1;  // ms before the first
    };
    Repeat RepeatInfo();

private:
    static void OnGlobal(void*, wl_registry*, std::uint32_t, const char*, std::uint32_t);
    bool EnsureVirtualKeyboard();
    void SendKey(std::uint32_t evdevCode, bool pressed);
    void SendModifiers(std::uint32_t depressed);
    bool FindKey(std::uint32_t keysym, std::uint32_t* code, bool* shifted) const;
    bool CodeOf(const std::string& keysym, std::uint32_t* code);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    wl_output* output_ = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard_ = nullptr;
    wl_keyboard* seatKeyboard_ = nullptr;
    Repeat repeat_;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::uint32_t time_ = 1;
};

}  // namespace waylandtest
