// One connection of our own to the Wayland compositor: the globals this
// platform uses, the outputs, and the connection's events handled on Qt's
// event loop.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct xdg_wm_base;
struct ext_session_lock_manager_v1;
struct zwlr_screencopy_manager_v1;
struct zwp_pointer_constraints_v1;
struct zwlr_layer_shell_v1;
class QSocketNotifier;

namespace wayland {

struct Output {
    std::uint32_t name = 0;  // the global's name
    wl_output* output = nullptr;
    QRect rect;         // place in the compositor's layout, size of the current mode
    bool done = false;  // every property sent at least once
};

class Connection : public QObject {
    Q_OBJECT
public:
    // Connects to $WAYLAND_DISPLAY and learns the globals and the outputs.
    // nullptr and *error when it cannot.
    static std::unique_ptr<Connection> Open(std::string* error);
    // The same on a connection already made (the early hold's), which it
    // then owns.
    static std::unique_ptr<Connection> Adopt(wl_display* display, std::string* error);
    ~Connection() override;

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    std::uint32_t seatVersion() const { return seatVersion_; }
    // What the seat has (wl_seat capabilities), as it last said.
    std::uint32_t seatCapabilities() const { return seatCapabilities_; }
    xdg_wm_base* wmBase() const { return wmBase_; }
    ext_session_lock_manager_v1* lockManager() const { return lockManager_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    zwp_pointer_constraints_v1* pointerConstraints() const { return constraints_; }
    // The layer shell, where offered (popups with no window of ours under them).
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }
    // The output a window stands on: the first one announced.
    const Output* FirstOutput() const;
    const Output* OutputOf(const wl_output* output) const;

    // From here on the connection's events are read on Qt's event loop.
    void Attach();
    // Sends what is queued.
    void Flush();
    // Reads and handles events until done() holds or timeoutMs passed;
    // whether done() holds.  For the few steps that must be answered before
    // the caller goes on (a lock taken, a capture made).
    template <typename Done>
    bool DispatchUntil(Done done, int timeoutMs) {
        return DispatchUntilImpl([](void* p) { return (*static_cast<Done*>(p))(); }, &done, timeoutMs);
    }
    // A round trip: everything sent so far has been handled by the compositor.
    bool Roundtrip();
    // Whether the connection broke (the compositor went away, or a protocol
    // error); the reason.
    bool Broken() const;

signals:
    void OutputAdded(wayland::Output* output);
    void OutputRemoved(wayland::Output* output);
    void OutputChanged(wayland::Output* output);
    void SeatCapabilitiesChanged(std::uint32_t capabilities);
    // The compositor went away or ended the connection.
    void Lost();

private:
    Connection() = default;
    bool DispatchUntilImpl(bool (*done)(void*), void* context, int timeoutMs);
    void ReadAndDispatch();
    void CheckBroken();

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatVersion_ = 0;
    std::uint32_t seatCapabilities_ = 0;
    xdg_wm_base* wmBase_ = nullptr;
    ext_session_lock_manager_v1* lockManager_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    zwp_pointer_constraints_v1* constraints_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    QSocketNotifier* notifier_ = nullptr;
    bool lost_ = false;
};

}  // namespace wayland
