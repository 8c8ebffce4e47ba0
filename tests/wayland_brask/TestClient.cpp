/*
 * Connects to a Wayland compositor, binds the globals it announces, and then drives a virtual
 * keyboard and copies the first output over that one connection. The constructor has to succeed
 * before anything else works, since the other methods use the display and the globals bound by
 * OnGlobal. Typing runs from Type to Tap, which looks up a key in a keymap built on first use and
 * sends key and modifier requests. Those methods end in a roundtrip, so the compositor has handled
 * the input when they return, while CaptureOutput polls through the non-blocking Dispatch until
 * its frame is done or time runs out.
 */
#include "TestClient.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace waylandtest {
namespace {

// Returns a descriptor the caller must close, or -1. With null data the file is just sized and
// reads as zeros, which is what the screen copy wants; with data, a short write counts as failure.
int MemoryFile(const void* data, std::size_t size) {
    const int fd = ::memfd_create("test-client", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return -1;
    if (data && ::write(fd, data, size) != static_cast<ssize_t>(size)) return -1;
    return fd;
}

// Looks for the modifier names as substrings, so "Alt+Shift" and "+Shift" both work and a name
// given twice changes nothing. Each bit's position comes from the keymap that is sent to the
// compositor, so both sides agree on its meaning.
std::uint32_t ModifierMask(xkb_keymap* keymap, const std::string& names) {
    std::uint32_t mask = 0;
    if (names.find("Shift") != std::string::npos) mask |= 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    if (names.find("Alt") != std::string::npos) mask |= 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
    if (names.find("Ctrl") != std::string::npos) mask |= 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    return mask;
}

// Evdev codes of the modifier keys pressed around a key.
constexpr std::uint32_t kLeftShift = 42, kLeftAlt = 56, kLeftCtrl = 29;

}  // namespace

// If the connection fails, display_ stays null and ok() is false.
TestClient::TestClient(const std::string& socket) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) return;
    static const wl_registry_listener listener = {OnGlobal, [](void*, wl_registry*, std::uint32_t) {}};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // The first roundtrip delivers the globals, and OnGlobal queues its bind requests meanwhile;
    // the second makes sure the compositor has handled those binds before any method uses the
    // objects.
    wl_display_roundtrip(display_);
    wl_display_roundtrip(display_);
}

TestClient::~TestClient() {
    if (!display_) return;
    if (virtualKeyboard_) zwp_virtual_keyboard_v1_destroy(virtualKeyboard_);
    if (seatKeyboard_) wl_keyboard_destroy(seatKeyboard_);
    // Lets the compositor handle the destroy requests before the connection goes away.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
}

// Runs once for each global announced. For outputs and seats the first one is kept and later ones
// are passed over, so captures and typing stay on the same output and seat.
void TestClient::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
    auto* c = static_cast<TestClient*>(data);
    const auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_shm_interface)) {
        c->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(zwlr_screencopy_manager_v1_interface)) {
        // Version 1 of the protocol sends a frame just the four events that CaptureOutput's
        // listener handles, and lets the copy be requested straight from the buffer event.
        c->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    } else if (is(wl_output_interface) && !c->output_) {
        c->output_ = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    } else if (is(zwp_virtual_keyboard_manager_v1_interface)) {
        c->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (is(wl_seat_interface) && !c->seat_) {
        // Version 4 for the keyboard's repeat_info.
        c->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 4u)));
    }
}

// Never waits for the compositor: the poll has a zero timeout, so callers loop over it with their
// own deadline. wl_display_prepare_read fails while events are still queued, hence the loop that
// dispatches them first. Once it succeeds, the read must be either carried out or cancelled.
bool TestClient::Dispatch() {
    if (!display_) return false;
    wl_display_flush(display_);
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0)
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    wl_display_dispatch_pending(display_);
    // Handlers may have made requests of their own, such as the copy request in CaptureOutput, and
    // these should go out now rather than at the next call.
    wl_display_flush(display_);
    return wl_display_get_error(display_) == 0;
}

// The frame's events drive the copy: the first gives size and format and allocates a matching
// shared buffer, then come the flags, then ready or failed. Both of the last two set done, but
// only ready sets ok, so a failure or a timeout gives an empty Picture.
TestClient::Picture TestClient::CaptureOutput() {
    Picture picture;
    if (!screencopy_ || !output_ || !shm_) return picture;
    struct Copy {
        TestClient* client;
        wl_buffer* buffer = nullptr;
        void* memory = nullptr;
        std::size_t bytes = 0;
        int width = 0, height = 0, stride = 0;
        bool done = false, ok = false, yInvert = false;
    } copy{this};
    // Static because libwayland keeps the pointer to the listener rather than a copy.
    static const zwlr_screencopy_frame_v1_listener listener = {
        [](void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height,
           std::uint32_t stride) {
            auto* c = static_cast<Copy*>(data);
            c->width = static_cast<int>(width);
            c->height = static_cast<int>(height);
            c->stride = static_cast<int>(stride);
            c->bytes = static_cast<std::size_t>(stride) * height;
            const int fd = MemoryFile(nullptr, c->bytes);
            c->memory = ::mmap(nullptr, c->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            wl_shm_pool* pool = wl_shm_create_pool(c->client->shm_, fd, static_cast<std::int32_t>(c->bytes));
            c->buffer = wl_shm_pool_create_buffer(pool, 0, c->width, c->height, c->stride, format);
            // The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor,
            // so both can be let go here.
            wl_shm_pool_destroy(pool);
            ::close(fd);
            zwlr_screencopy_frame_v1_copy(frame, c->buffer);
        },
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
            static_cast<Copy*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
        [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
            static_cast<Copy*>(data)->done = static_cast<Copy*>(data)->ok = true;
        },
        [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->done = true; },
    };
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, output_);
    zwlr_screencopy_frame_v1_add_listener(frame, &listener, &copy);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!copy.done && std::chrono::steady_clock::now() < end && Dispatch()) ::usleep(1000);
    // Destroyed before returning, because its listener data points at copy on this stack.
    zwlr_screencopy_frame_v1_destroy(frame);
    if (copy.ok) {
        picture.width = copy.width;
        picture.height = copy.height;
        picture.pixels.resize(static_cast<std::size_t>(copy.width) * copy.height);
        for (int y = 0; y < copy.height; ++y) {
            // Puts the top row first whatever the compositor's order: with height 1080 and yInvert
            // set, output row 0 is read from row 1079. Rows are copied one at a time since stride
            // may be larger than width * 4.
            const int row = copy.yInvert ? copy.height - 1 - y : y;
            std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * copy.width],
                        static_cast<char*>(copy.memory) + static_cast<std::size_t>(row) * copy.stride,
                        static_cast<std::size_t>(copy.width) * 4);
        }
    }
    if (copy.buffer) wl_buffer_destroy(copy.buffer);
    if (copy.memory) ::munmap(copy.memory, copy.bytes);
    return picture;
}

// Creates the keyboard on first use and returns true at once afterwards. False means the
// compositor lacks the manager or a seat, or the keymap could not be made.
bool TestClient::EnsureVirtualKeyboard() {
    if (virtualKeyboard_) return true;
    if (!keyboardManager_ || !seat_) return false;
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap_ = xkb_keymap_new_from_names(xkb_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) return false;
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The terminating NUL is part of the size sent with the keymap.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = MemoryFile(text, size);
    std::free(text);
    if (fd < 0) return false;
    virtualKeyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, seat_);
    // The keymap has to precede any key or modifier request; the protocol treats a key without one
    // as an error.
    zwp_virtual_keyboard_v1_keymap(virtualKeyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    wl_display_roundtrip(display_);
    return true;
}

// Searches the first layout, plain level before shifted, and takes the lowest keycode that gives
// exactly this keysym. XKB keycodes are evdev codes plus 8: "a" is found at 38 and yields code 30
// with shifted false, "A" yields 30 with shifted true.
bool TestClient::FindKey(std::uint32_t keysym, std::uint32_t* code, bool* shifted) const {
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= xkb_keymap_max_keycode(keymap_); ++k) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap_, k, 0, level, &syms);
            if (n == 1 && syms[0] == keysym) {
                *code = k - 8;
                *shifted = level == 1;
                return true;
            }
        }
    }
    return false;
}

void TestClient::SendKey(std::uint32_t evdevCode, bool pressed) {
    // The timestamp is a counter rather than a clock, so events carry increasing times that say
    // nothing about real delays.
    zwp_virtual_keyboard_v1_key(virtualKeyboard_, time_++, evdevCode,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void TestClient::SendModifiers(std::uint32_t depressed) {
    // Replaces the whole modifier state: whatever is not in depressed is let go, and nothing is
    // latched or locked.
    zwp_virtual_keyboard_v1_modifiers(virtualKeyboard_, depressed, 0, 0, 0);
}

// Adds Shift by itself when the keysym needs it. Tap("A") sends 42 down, the Shift mask, 30 down,
// 30 up, 42 up, then mask 0. A name that is unknown or not on the keymap sends nothing.
void TestClient::Tap(const std::string& keysymName, const std::string& modifiers) {
    if (!EnsureVirtualKeyboard()) return;
    const xkb_keysym_t sym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_NO_FLAGS);
    std::uint32_t code = 0;
    bool shifted = false;
    if (sym == XKB_KEY_NoSymbol || !FindKey(sym, &code, &shifted)) return;
    std::string held = modifiers;
    if (shifted) held += "+Shift";
    const std::uint32_t mask = ModifierMask(keymap_, held);
    std::vector<std::uint32_t> modifierKeys;
    if (held.find("Ctrl") != std::string::npos) modifierKeys.push_back(kLeftCtrl);
    if (held.find("Alt") != std::string::npos) modifierKeys.push_back(kLeftAlt);
    if (held.find("Shift") != std::string::npos) modifierKeys.push_back(kLeftShift);
    for (std::uint32_t m : modifierKeys) SendKey(m, true);
    if (mask) SendModifiers(mask);
    SendKey(code, true);
    SendKey(code, false);
    // Released in the reverse of the order they were pressed, as nested holds would be.
    for (auto it = modifierKeys.rbegin(); it != modifierKeys.rend(); ++it) SendKey(*it, false);
    if (mask) SendModifiers(0);
    wl_display_roundtrip(display_);
}

// Succeeds only for keysyms reachable without Shift, because Press and Release send a bare key:
// "a" is accepted, "A" is not.
bool TestClient::CodeOf(const std::string& keysymName, std::uint32_t* code) {
    if (!EnsureVirtualKeyboard()) return false;
    const xkb_keysym_t sym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_NO_FLAGS);
    bool shifted = false;
    return sym != XKB_KEY_NoSymbol && FindKey(sym, code, &shifted) && !shifted;
}

// The key stays down in the compositor until Release is called with the same name.
void TestClient::Press(const std::string& keysym) {
    std::uint32_t code = 0;
    if (!CodeOf(keysym, &code)) return;
    SendKey(code, true);
    wl_display_roundtrip(display_);
}

void TestClient::Release(const std::string& keysym) {
    std::uint32_t code = 0;
    if (!CodeOf(keysym, &code)) return;
    SendKey(code, false);
    wl_display_roundtrip(display_);
}

void TestClient::TakeSeat() {
    if (!EnsureVirtualKeyboard()) return;
    // The mask goes up and straight back to 0, so no modifier is left held.
    SendModifiers(ModifierMask(keymap_, "Shift"));
    SendModifiers(0);
    wl_display_roundtrip(display_);
}

// The wl_keyboard is created at the first call and kept, so later calls pick up changed values
// with just the roundtrip. Without a seat both fields stay -1.
TestClient::Repeat TestClient::RepeatInfo() {
    if (!seatKeyboard_ && seat_) {
        static const wl_keyboard_listener listener = {
            [](void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { ::close(fd); },
            [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
            [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
            [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
            [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
            [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
                static_cast<TestClient*>(data)->repeat_ = Repeat{rate, delay};
            },
        };
        seatKeyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(seatKeyboard_, &listener, this);
    }
    wl_display_roundtrip(display_);
    return repeat_;
}

// Goes byte by byte, turning each into a keysym and its name for Tap: a space becomes "space", "!"
// becomes "exclam" and gets its Shift there.
void TestClient::Type(const std::string& text) {
    for (char ch : text) {
        const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<unsigned char>(ch));
        char name[64];
        xkb_keysym_get_name(sym, name, sizeof name);
        Tap(name);
    }
}

}  // namespace waylandtest
