// The platform's seat on the test compositor with no keyboard of its own:
// each wtype run is a new keyboard with a keymap of its own, and keys that
// come before anyone takes them are kept, to be read later through the
// keymap of the keyboard they came from.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

#include "platform/wayland/Connection.h"
#include "platform/wayland/Seat.h"
#include "support/TestCompositor.h"
#include "support/Wait.h"
#include "xdg-shell-client-protocol.h"

namespace {

// What the seat hands on: the keys pressed, by the keysym each means.
class KeyRecorder : public wayland::SeatSink {
public:
    void PointerEntered(wl_surface*, QPointF) override {}
    void PointerLeft(wl_surface*) override {}
    void PointerMoved(QPointF, std::uint32_t) override {}
    void PointerButton(Qt::MouseButton, bool, std::uint32_t) override {}
    void PointerWheel(QPoint, std::uint32_t) override {}
    void KeyboardEntered(wl_surface*) override {}
    void Key(xkb_state* state, std::uint32_t keycode, bool pressed, bool) override {
        if (pressed) pressed_.push_back(xkb_state_key_get_one_sym(state, keycode));
    }
    std::vector<xkb_keysym_t> pressed_;
};

// A window of the seat's own connection, mapped, so that it has the keyboard.
struct Window {
    explicit Window(wayland::Connection& c) {
        static const xdg_surface_listener listener = {[](void* data, xdg_surface* s, std::uint32_t serial) {
            xdg_surface_ack_configure(s, serial);
            static_cast<Window*>(data)->configured = true;
        }};
        surface = wl_compositor_create_surface(c.compositor());
        xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase(), surface);
        xdg_surface_add_listener(xdgSurface, &listener, this);
        toplevel = xdg_surface_get_toplevel(xdgSurface);
        wl_surface_commit(surface);
        if (!c.DispatchUntil([&] { return configured; }, 5000)) return;
        constexpr int kSize = 32;
        const int fd = memfd_create("window", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, kSize * kSize * 4) != 0) return;
        wl_shm_pool* pool = wl_shm_create_pool(c.shm(), fd, kSize * kSize * 4);
        close(fd);
        buffer = wl_shm_pool_create_buffer(pool, 0, kSize, kSize, kSize * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_commit(surface);
        c.Flush();
    }
    ~Window() {
        xdg_toplevel_destroy(toplevel);
        xdg_surface_destroy(xdgSurface);
        wl_surface_destroy(surface);
        if (buffer) wl_buffer_destroy(buffer);
    }
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    bool configured = false;
};

// p on one keyboard, w on the next: in each keymap the key has the code 1,
// so that a key read through the other keyboard's keymap is the other key.
// Each key is held until the keyboard has been there a moment: pressed and
// released before the seat has its wl_keyboard, it would reach nobody.
TEST(Seat, KeysKeptBeforeAnyoneTakesThemAreReadThroughTheirOwnKeyboardsKeymap) {
    testsupport::TestCompositor compositor({"800x600"}, {"--no-keyboard"});
    ASSERT_TRUE(compositor.ok());
    std::string error;
    wl_display* display = wl_display_connect(compositor.socketPath().c_str());
    ASSERT_NE(display, nullptr);
    auto connection = wayland::Connection::Adopt(display, &error);
    ASSERT_TRUE(connection) << error;
    wayland::Seat seat(*connection, nullptr);
    Window window(*connection);
    ASSERT_TRUE(window.configured);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        connection->DispatchUntil([] { return false; }, 10);
        return compositor.State("keyboard-pid") == std::to_string(getpid());
    })) << compositor.Query("state");

    for (const char* key : {"p", "w"}) {
        const pid_t wtype = compositor.Spawn({"wtype", "-P", key, "-s", "300", "-p", key});
        int status = -1;
        // Read what the compositor sends meanwhile, a little at a time: its
        // last news may come before wtype has ended.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            connection->DispatchUntil([] { return false; }, 10);
            return waitpid(wtype, &status, WNOHANG) == wtype;
        })) << "wtype did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    connection->Roundtrip();
    KeyRecorder recorder;
    seat.SetSink(&recorder);
    EXPECT_EQ(recorder.pressed_, (std::vector<xkb_keysym_t>{XKB_KEY_p, XKB_KEY_w}));
    seat.SetSink(nullptr);
}

}  // namespace
