#include "platform/x11/TrayXEmbedDock.h"

#include <QCoreApplication>
#include <string>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>

namespace x11 {
namespace {

constexpr std::uint32_t kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK

}  // namespace

XEmbedDock::XEmbedDock(const Screen& screen) : screen_(screen), c_(screen.c) {
    selection_ = Atom(c_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen_.number));
    manager_ = Atom(c_, "MANAGER");
    opcode_ = Atom(c_, "_NET_SYSTEM_TRAY_OPCODE");
    visual_ = Atom(c_, "_NET_SYSTEM_TRAY_VISUAL");
    xembedInfo_ = Atom(c_, "_XEMBED_INFO");
    // MANAGER announcements go to the root with StructureNotify.
    SelectEvents(c_, screen_.root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    WatchSelectionOwner();
    QCoreApplication::instance()->installNativeEventFilter(this);
    Refresh();
}

XEmbedDock::~XEmbedDock() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

// The size goes first, so that a tray that reads it at once finds it: one
// that finds none takes the icon for invisible.  The window goes unmapped:
// the tray maps it (the XEmbed info says so), and a tray that sees it
// unmapped as it reparents a mapped window (lxqt-panel's) lets it go again.
bool XEmbedDock::Dock(xcb_window_t window, int side) {
    if (!owner_) return false;
    xcb_unmap_window(c_, window);
    WriteXEmbedInfo(window, true);
    WriteSizeHints(window, side);
    const xcb_client_message_event_t ev = ClientMessageTo(owner_, opcode_, {XCB_CURRENT_TIME, kRequestDock, window});
    return Check(c_,
                 xcb_send_event_checked(c_, 0, owner_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev)));
}

// GtkSocket (trayer and other GTK trays) can take the icon for unmapped
// while it is being docked and then keeps it one pixel wide: the XEmbed info
// written again makes it look at the mapped flag, the size hints written
// again make it read our size, and a configure request carries the size to
// the others.
void XEmbedDock::AskForSize(xcb_window_t window, int side) {
    const std::uint32_t size[2] = {static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side)};
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    WriteXEmbedInfo(window, false);
    WriteXEmbedInfo(window, true);
    WriteSizeHints(window, side);
    xcb_flush(c_);
}

bool XEmbedDock::OnScreen(xcb_window_t window) const {
    Rect r;
    return OuterOnRoot(c_, screen_.root, window, r) && r.Overlaps(screen_.RootRect());
}

bool XEmbedDock::Embedded(xcb_window_t window) const {
    const xcb_window_t parent = Parent(c_, window);
    return parent != XCB_WINDOW_NONE && parent != screen_.root;
}

bool XEmbedDock::HiddenByProxy(xcb_window_t window) const {
    const xcb_window_t holder = Parent(c_, window);
    if (holder == XCB_WINDOW_NONE || holder == screen_.root || Parent(c_, holder) != screen_.root) return false;
    auto attributes = Ask(xcb_get_window_attributes_reply, c_, xcb_get_window_attributes(c_, holder));
    return attributes && attributes->override_redirect;
}

void XEmbedDock::Refresh() {
    xcb_window_t owner = SelectionOwner(c_, selection_);
    if (owner == owner_) return;
    alpha_ = false;
    if (owner) {
        // Its DestroyNotify says when it goes; an error says it is gone already.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (Check(c_, xcb_change_window_attributes_checked(c_, owner, XCB_CW_EVENT_MASK, &mask)))
            alpha_ = VisualHasAlpha(owner);
        else
            owner = XCB_WINDOW_NONE;
    }
    if (owner == owner_) return;
    owner_ = owner;
    emit TrayChanged();
}

void XEmbedDock::RefreshLater() { QMetaObject::invokeMethod(this, &XEmbedDock::Refresh, Qt::QueuedConnection); }

bool XEmbedDock::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t kind = ev->response_type & 0x7f;
    if (xfixesEvent_ && kind == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        if (reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev)->selection == selection_) RefreshLater();
        return false;
    }
    switch (kind) {
    case XCB_CLIENT_MESSAGE: {
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        if (cm->window == screen_.root && cm->type == manager_ && cm->data.data32[1] == selection_) RefreshLater();
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (owner_ && reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == owner_) RefreshLater();
        break;
    case XCB_REPARENT_NOTIFY: {
        auto* rn = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
        const xcb_window_t window = rn->window;
        const bool toRoot = rn->parent == screen_.root;
        QMetaObject::invokeMethod(
            this,
            [this, window, toRoot] {
                if (toRoot)
                    emit WindowHandedBack(window);
                else
                    emit WindowTakenIn(window);
            },
            Qt::QueuedConnection);
        break;
    }
    default: break;
    }
    return false;
}

// A tray that takes the selection without announcing itself (wmdocker sends
// no MANAGER message) is seen through XFixes: the server reports every
// change of the selection's owner.
void XEmbedDock::WatchSelectionOwner() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!ext || !ext->present) return;
    if (!Ask(xcb_xfixes_query_version_reply, c_, xcb_xfixes_query_version(c_, 5, 0))) return;
    xfixesEvent_ = ext->first_event;
    xcb_xfixes_select_selection_input(c_, screen_.root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c_);
}

// WM_NORMAL_HINTS with side x side as the minimum and the base size, what
// embedders read as the icon's size.
void XEmbedDock::WriteSizeHints(xcb_window_t window, int side) {
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_min_size(&hints, side, side);
    xcb_icccm_size_hints_set_base_size(&hints, side, side);
    xcb_icccm_set_wm_normal_hints(c_, window, &hints);
}

void XEmbedDock::WriteXEmbedInfo(xcb_window_t window, bool mapped) {
    const std::uint32_t info[2] = {0, mapped ? 1u : 0u};  // XEmbed version 0, the mapped flag
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, xembedInfo_, xembedInfo_, 32, 2, info);
}

bool XEmbedDock::VisualHasAlpha(xcb_window_t owner) const {
    auto r = Ask(xcb_get_property_reply, c_, xcb_get_property(c_, 0, owner, visual_, XCB_ATOM_VISUALID, 0, 1));
    if (!r || xcb_get_property_value_length(r.get()) < 4) return false;
    const xcb_visualid_t visual = *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return visual && screen_.DepthOf(visual) == 32;
}

}  // namespace x11
