#include "platform/wayland/Connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ext-session-lock-v1-client-protocol.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland {
namespace {

template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

// wl_output: the layout position from geometry, the size from the current
// mode, done once all are sent.
void OnOutputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                      const char*, const char*, std::int32_t) {
    static_cast<Output*>(data)->rect.moveTo(x, y);
}
void OnOutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Output*>(data)->rect.setSize(QSize(width, height));
}
void OnOutputDone(void* data, wl_output*);
void OnOutputScale(void*, wl_output*, std::int32_t) {}
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    nullptr,      nullptr};

Connection* connectionOfOutputs = nullptr;

}  // namespace

namespace {
void OnOutputDone(void* data, wl_output*) {
    auto* output = static_cast<Output*>(data);
    const bool first = !output->done;
    output->done = true;
    if (!connectionOfOutputs) return;
    if (first)
        emit connectionOfOutputs->OutputAdded(output);
    else
        emit connectionOfOutputs->OutputChanged(output);
}
}  // namespace

std::unique_ptr<Connection> Connection::Open(std::string* error) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        *error = std::string("cannot connect to the Wayland compositor ") + (name ? name : "wayland-0");
        return nullptr;
    }
    return Adopt(display, error);
}

std::unique_ptr<Connection> Connection::Adopt(wl_display* display, std::string* error) {
    std::unique_ptr<Connection> c(new Connection);
    c->display_ = display;
    static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
    c->registry_ = wl_display_get_registry(c->display_);
    wl_registry_add_listener(c->registry_, &listener, c.get());
    connectionOfOutputs = c.get();
    // The globals, then what the outputs and the seat say of themselves.
    if (wl_display_roundtrip(c->display_) < 0 || wl_display_roundtrip(c->display_) < 0) {
        *error = "the Wayland compositor did not answer";
        return nullptr;
    }
    if (!c->compositor_ || !c->shm_) {
        *error = "the Wayland compositor offers no wl_compositor or no wl_shm";
        return nullptr;
    }
    return c;
}

Connection::~Connection() {
    if (connectionOfOutputs == this) connectionOfOutputs = nullptr;
    delete notifier_;
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void Connection::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    const auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface)) {
        c->compositor_ = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (is(wl_shm_interface)) {
        c->shm_ = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (is(wl_seat_interface) && !c->seat_) {
        c->seatVersion_ = std::min<std::uint32_t>(version, 5);
        c->seat_ = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
        static const wl_seat_listener seatListener = {
            [](void* data, wl_seat*, std::uint32_t capabilities) {
                auto* self = static_cast<Connection*>(data);
                self->seatCapabilities_ = capabilities;
                emit self->SeatCapabilitiesChanged(capabilities);
            },
            [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(c->seat_, &seatListener, c);
    } else if (is(xdg_wm_base_interface)) {
        c->wmBase_ = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(c->wmBase_, &kWmBaseListener, nullptr);
    } else if (is(ext_session_lock_manager_v1_interface)) {
        c->lockManager_ =
            Bind<ext_session_lock_manager_v1>(registry, name, &ext_session_lock_manager_v1_interface, version, 1);
    } else if (is(zwlr_screencopy_manager_v1_interface)) {
        c->screencopy_ =
            Bind<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 1);
    } else if (is(zwp_pointer_constraints_v1_interface)) {
        c->constraints_ =
            Bind<zwp_pointer_constraints_v1>(registry, name, &zwp_pointer_constraints_v1_interface, version, 1);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        c->layerShell_ = Bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 1);
    } else if (is(wl_output_interface)) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        c->outputs_.push_back(std::move(output));
    }
}

void Connection::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* c = static_cast<Connection*>(data);
    auto it = std::find_if(c->outputs_.begin(), c->outputs_.end(), [name](const auto& o) { return o->name == name; });
    if (it == c->outputs_.end()) return;
    std::unique_ptr<Output> gone = std::move(*it);
    c->outputs_.erase(it);
    if (gone->done) emit c->OutputRemoved(gone.get());
    wl_output_destroy(gone->output);
}

const Output* Connection::FirstOutput() const {
    for (const auto& o : outputs_)
        if (o->done) return o.get();
    return nullptr;
}

const Output* Connection::OutputOf(const wl_output* output) const {
    for (const auto& o : outputs_)
        if (o->output == output) return o.get();
    return nullptr;
}

void Connection::Attach() {
    if (notifier_) return;
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadAndDispatch(); });
    // Whatever a handler queued is sent before the loop waits.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (lost_) return;
        wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        CheckBroken();
    });
}

void Connection::Flush() {
    if (!lost_) wl_display_flush(display_);
}

void Connection::ReadAndDispatch() {
    if (lost_) return;
    if (wl_display_dispatch(display_) < 0) {
        CheckBroken();
        return;
    }
    wl_display_flush(display_);
    CheckBroken();
}

bool Connection::DispatchUntilImpl(bool (*done)(void*), void* context, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done(context)) {
        if (lost_) return false;
        if (wl_display_dispatch_pending(display_) < 0) break;
        if (done(context)) return true;
        wl_display_flush(display_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        if (wl_display_prepare_read(display_) != 0) continue;
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0) {
            if (wl_display_read_events(display_) < 0) break;
        } else {
            wl_display_cancel_read(display_);
        }
    }
    CheckBroken();
    return done(context);
}

bool Connection::Roundtrip() {
    if (lost_) return false;
    const bool ok = wl_display_roundtrip(display_) >= 0;
    CheckBroken();
    return ok;
}

bool Connection::Broken() const { return lost_; }

void Connection::CheckBroken() {
    if (lost_ || wl_display_get_error(display_) == 0) return;
    lost_ = true;
    const int code = wl_display_get_error(display_);
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t error = wl_display_get_protocol_error(display_, &interface, &id);
        std::fprintf(stderr, "wayland: protocol error %u on %s@%u\n", error, interface ? interface->name : "?", id);
    }
    if (notifier_) notifier_->setEnabled(false);
    emit Lost();
}

}  // namespace wayland
