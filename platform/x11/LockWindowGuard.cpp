#include "platform/x11/LockWindowGuard.h"

#include "platform/x11/WindowGeometry.h"

#include <QCursor>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace x11 {

LockWindowGuard::LockWindowGuard(const Screen& screen, Screens& screens, std::function<QWidget*()> lockWidget,
                                 std::function<bool(xcb_window_t)> ours, KeptPlace place)
    : screen_(screen),
      c_(screen.c),
      screens_(screens),
      lockWidget_(std::move(lockWidget)),
      ours_(std::move(ours)),
      place_(std::move(place)) {
    // What the lock asks of the window manager, asked for now: the lock's
    // first moments wait for no atom.
    AskAtoms(c_, {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_RESTACK_WINDOW", "_NET_ACTIVE_WINDOW",
                  "_KDE_WM_CHANGE_STATE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_FULLSCREEN",
                  "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    connect(&screens_, &Screens::Changed, this, [this] {
        if (guarding_) Queue(Step::Centre);
    });
}

xcb_window_t LockWindowGuard::Window() const {
    QWidget* w = lockWidget_();
    return w && w->internalWinId() ? static_cast<xcb_window_t>(w->internalWinId()) : 0;
}

void LockWindowGuard::Queue(Step step) {
    const auto bit = static_cast<std::size_t>(step);
    const bool once = step <= Step::KeepCursor;
    if (once) {
        if (queued_.test(bit)) return;
        queued_.set(bit);
    }
    QTimer::singleShot(0, this, [this, step, bit, once] {
        if (once) queued_.reset(bit);
        if (guarding_) Run(step);
    });
}

void LockWindowGuard::Run(Step step) {
    switch (step) {
    case Step::CheckPlace: CheckPlace(); break;
    case Step::KeepStates: KeepStates(); break;
    case Step::KeepShape: KeepShape(); break;
    case Step::KeepCursor: KeepCursor(); break;
    case Step::Centre: Centre(); break;
    case Step::BringBack: BringBack(); break;
    case Step::RaiseAndFocus: RaiseAndFocus(); break;
    case Step::KeepOnTop: KeepOnTop(); break;
    case Step::TakeFocusBack: TakeFocusBack(); break;
    case Step::Recreate: Recreate(); break;
    case Step::Count: break;
    }
}

void LockWindowGuard::Start() {
    const xcb_window_t w = Window();
    if (!w) return;
    const bool first = !guarding_;
    guarding_ = true;
    // Other top-level windows coming and going, while locked only.
    if (first)
        rootHadSubstructure_ =
            SelectEvents(c_, screen_.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    SelectEvents(c_, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE);
    if (first) {
        Rect outer;
        const Rect visible = screens_.Visible();
        // Where the program keeps it, else where it put it: the server may
        // not have it there yet, and someone may just have moved it.
        if (QWidget* widget = lockWidget_()) {
            const qreal ratio = widget->devicePixelRatioF();
            QPoint kept;
            if (!place_.read || !place_.read(kept)) kept = widget->geometry().topLeft();
            home_ = Home{qRound(kept.x() * ratio), qRound(kept.y() * ratio), ProgramSize(widget)};
        }
        // Never partly off what can be seen.
        if (OuterOnRoot(c_, screen_.root, TopLevel(c_, screen_.root, w), outer) &&
            (outer.left < visible.left || outer.top < visible.top || outer.right > visible.right ||
             outer.bottom > visible.bottom))
            Centre();
        WatchExtensions(w);
        KeepStates();
        KeepShape();
        KeepCursor();
    }
    RaiseAndFocus();
}

// Shape changes of the lock window, and changes of the cursor shown.
void LockWindowGuard::WatchExtensions(xcb_window_t w) {
    if (!extensions_) {
        Extensions found;
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c_, &xcb_shape_id);
        if (shape && shape->present) found.shapeEvent = shape->first_event;
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (xfixes && xfixes->present && Ask(xcb_xfixes_query_version_reply, c_, xcb_xfixes_query_version(c_, 5, 0)))
            found.xfixesEvent = xfixes->first_event;
        extensions_ = found;
    }
    if (ShapeEvent()) xcb_shape_select_input(c_, w, 1);
    if (XfixesEvent()) xcb_xfixes_select_cursor_input(c_, screen_.root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
}

void LockWindowGuard::Stop() {
    if (guarding_ && !rootHadSubstructure_) DeselectEvents(c_, screen_.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    if (guarding_ && XfixesEvent()) xcb_xfixes_select_cursor_input(c_, screen_.root, 0);
    guarding_ = false;
    home_.reset();
    // What was queued is dropped unrun (nothing queued runs once unguarded):
    // the next lock queues anew.
    queued_.reset();
    if (above_ != Above::NotAsked) {
        SendToRoot(c_, screen_.root, aboveWindow_, Atom(c_, "_NET_WM_STATE"), 0 /* remove */,
                   Atom(c_, "_NET_WM_STATE_ABOVE"), 0);
        above_ = Above::NotAsked;
        xcb_flush(c_);
    }
}

void LockWindowGuard::TakeFocusBack() {
    auto f = Ask(xcb_get_input_focus_reply, c_, xcb_get_input_focus(c_));
    if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT || f->focus == screen_.root ||
        !ours_(TopLevel(c_, screen_.root, f->focus)))
        RaiseAndFocus();
}

// On top of all others and focused, with or without a window manager.  The
// frame is what stands among the other top-level windows: raising the
// client window only restacks it inside its frame.
void LockWindowGuard::RaiseAndFocus() {
    const xcb_window_t w = Window();
    if (!w) return;
    const xcb_window_t top = TopLevel(c_, screen_.root, w);
    if (top && top != watchedTop_) {
        SelectEvents(c_, top, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE);
        if (ShapeEvent() && top != w) xcb_shape_select_input(c_, top, 1);
        watchedTop_ = top;
        if (top != w) KeepShape();
    }
    if (screen_.WindowManagerRunning()) {
        SendToRoot(c_, screen_.root, w, Atom(c_, "_NET_WM_STATE"), 1 /* add */, Atom(c_, "_NET_WM_STATE_ABOVE"), 0);
        if (above_ == Above::NotAsked || aboveWindow_ != w) above_ = Above::Asked;
        aboveWindow_ = w;
        SendToRoot(c_, screen_.root, w, Atom(c_, "_NET_ACTIVE_WINDOW"), 2 /* pager: always obeyed */, XCB_CURRENT_TIME,
                   0);
        SendToRoot(c_, screen_.root, w, Atom(c_, "_NET_RESTACK_WINDOW"), 2, XCB_NONE, XCB_STACK_MODE_ABOVE);
    }
    KeepOnTop();
    // Checked, so that a window the server cannot focus gives no stray error.
    Check(c_, xcb_set_input_focus_checked(c_, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME));
    xcb_flush(c_);
}

void LockWindowGuard::KeepOnTop() {
    const xcb_window_t w = Window();
    if (!w) return;
    const xcb_window_t top = TopLevel(c_, screen_.root, w);
    if (!top) return;
    const std::vector<Cover> over = CoveringOthers(top);
    if (over.empty()) return;
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, top, XCB_CONFIG_WINDOW_STACK_MODE, above);
    if (top != w) {
        // Framed: the window manager restacks its frames; ask it.
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
        SendToRoot(c_, screen_.root, w, Atom(c_, "_NET_RESTACK_WINDOW"), 2, XCB_NONE, XCB_STACK_MODE_ABOVE);
        SendToRoot(c_, screen_.root, w, Atom(c_, "_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME, 0);
    }
    // Override-redirect and input-only windows are nobody's to restack but
    // their own and ours (no window manager stacks them): whatever of them
    // lies over the lock goes below it.
    for (const Cover& other : over) {
        if (!other.ownStacking) continue;
        const std::uint32_t below[] = {top, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c_, other.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
    }
    xcb_flush(c_);
}

// The viewable windows of other programs that lie over top (our own popups
// and dialogs may), input-only ones included: they take the clicks.
std::vector<LockWindowGuard::Cover> LockWindowGuard::CoveringOthers(xcb_window_t top) {
    std::vector<Cover> over;
    Rect mine;
    if (!OuterOnRoot(c_, screen_.root, top, mine)) return over;
    auto tree = Ask(xcb_query_tree_reply, c_, xcb_query_tree(c_, screen_.root));
    if (!tree) return over;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    bool above = false;
    for (int i = 0; i < n; ++i) {  // bottom to top
        const xcb_window_t child = children[i];
        if (child == top) {
            above = true;
            continue;
        }
        if (!above || ours_(child)) continue;
        auto a = Ask(xcb_get_window_attributes_reply, c_, xcb_get_window_attributes(c_, child));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        Rect r;
        if (OuterOnRoot(c_, screen_.root, child, r) && r.Overlaps(mine))
            over.push_back({child, a->override_redirect || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY});
    }
    return over;
}

// States that take the window from the top, out of sight or out of its
// place: whoever asked for them, they go.  The window manager is asked to
// drop them (and to keep the window above), and the property is written
// without them, so that nothing reading it later takes them up.
void LockWindowGuard::KeepStates() {
    const xcb_window_t w = Window();
    if (!w) return;
    const xcb_atom_t property = Atom(c_, "_NET_WM_STATE"), above = Atom(c_, "_NET_WM_STATE_ABOVE");
    auto r = Ask(xcb_get_property_reply, c_, xcb_get_property(c_, 0, w, property, XCB_ATOM_ATOM, 0, 256));
    if (!r) return;
    const xcb_atom_t foreign[] = {Atom(c_, "_NET_WM_STATE_BELOW"),          Atom(c_, "_NET_WM_STATE_SHADED"),
                                  Atom(c_, "_NET_WM_STATE_FULLSCREEN"),     Atom(c_, "_NET_WM_STATE_HIDDEN"),
                                  Atom(c_, "_NET_WM_STATE_MAXIMIZED_VERT"), Atom(c_, "_NET_WM_STATE_MAXIMIZED_HORZ")};
    const bool manager = screen_.WindowManagerRunning();
    std::vector<xcb_atom_t> kept;
    bool dropped = false, hasAbove = false;
    if (r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / 4;
        for (int i = 0; i < n; ++i) {
            if (std::find(std::begin(foreign), std::end(foreign), atoms[i]) != std::end(foreign)) {
                dropped = true;
                if (manager) SendToRoot(c_, screen_.root, w, property, 0 /* remove */, atoms[i], 0);
                continue;
            }
            hasAbove = hasAbove || atoms[i] == above;
            kept.push_back(atoms[i]);
        }
    }
    // "Above" asked again only once the window manager has shown it took it:
    // one that never does is not asked on every change of the property.
    if (hasAbove && above_ == Above::Asked) above_ = Above::Granted;
    if (manager && above_ == Above::Granted && !hasAbove)
        SendToRoot(c_, screen_.root, w, property, 1 /* add */, above, 0);
    if (dropped)
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(kept.size()), kept.data());
    xcb_flush(c_);
}

// Neither the lock window nor its frame has a shape: an empty one would
// hide it, or let every click through it.
void LockWindowGuard::KeepShape() {
    if (!ShapeEvent()) return;
    const xcb_window_t w = Window();
    std::vector<xcb_window_t> windows;
    if (w) windows.push_back(w);
    if (watchedTop_ && watchedTop_ != w) windows.push_back(watchedTop_);
    for (const xcb_window_t win : windows) {
        auto extents = Ask(xcb_shape_query_extents_reply, c_, xcb_shape_query_extents(c_, win));
        if (extents && (extents->bounding_shaped || extents->clip_shaped))
            xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, win, 0, 0, XCB_NONE);
        auto g = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, win));
        auto input = Ask(xcb_shape_get_rectangles_reply, c_, xcb_shape_get_rectangles(c_, win, XCB_SHAPE_SK_INPUT));
        if (g && input) {
            const int n = xcb_shape_get_rectangles_rectangles_length(input.get());
            const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(input.get());
            const bool whole = n == 1 && rects[0].x <= -g->border_width && rects[0].y <= -g->border_width &&
                               rects[0].x + rects[0].width >= g->width + g->border_width &&
                               rects[0].y + rects[0].height >= g->height + g->border_width;
            if (!whole) xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, win, 0, 0, XCB_NONE);
        }
    }
    xcb_flush(c_);
}

// The cursor shown changed.  One Qt showed over the lock window is known
// by its serial; any other, while the pointer is over the window, is
// another client's doing (the cursor of a window cannot be read back).
void LockWindowGuard::CursorShown(std::uint32_t serial) {
    if (std::find(ourCursors_.begin(), ourCursors_.end(), serial) != ourCursors_.end()) return;
    Queue(Step::KeepCursor);
}

// Qt's cursor for the window, applied again while the pointer is over it:
// Qt applies a cursor only when it differs from the last, so first another.
// Each cursor shown meanwhile is Qt's, and known from then on.
void LockWindowGuard::KeepCursor() {
    QWidget* widget = lockWidget_();
    QWindow* window = widget ? widget->windowHandle() : nullptr;
    const xcb_window_t w = Window();
    if (!window || !w || !XfixesEvent()) return;
    auto p = Ask(xcb_query_pointer_reply, c_, xcb_query_pointer(c_, screen_.root));
    auto g = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, w));
    auto t = Ask(xcb_translate_coordinates_reply, c_, xcb_translate_coordinates(c_, screen_.root, w, 0, 0));
    if (!p || !g || !t || !p->same_screen || p->child != TopLevel(c_, screen_.root, w)) return;
    const int x = p->root_x + t->dst_x, y = p->root_y + t->dst_y;
    if (x < 0 || y < 0 || x >= g->width || y >= g->height) return;
    const QCursor now = window->cursor();
    window->setCursor(now.shape() == Qt::ArrowCursor ? Qt::CrossCursor : Qt::ArrowCursor);
    LearnShownCursor();
    window->setCursor(now);
    LearnShownCursor();
}

void LockWindowGuard::LearnShownCursor() {
    auto image = Ask(xcb_xfixes_get_cursor_image_reply, c_, xcb_xfixes_get_cursor_image(c_));
    if (image && std::find(ourCursors_.begin(), ourCursors_.end(), image->cursor_serial) == ourCursors_.end())
        ourCursors_.push_back(image->cursor_serial);
}

// Moved or resized by someone else: back to where it was locked, at the
// size the program gave it.
void LockWindowGuard::CheckPlace() {
    QWidget* widget = lockWidget_();
    const xcb_window_t w = Window();
    if (!widget || !w || !home_) return;
    const int x = home_->x, y = home_->y;
    auto g = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, w));
    auto t = Ask(xcb_translate_coordinates_reply, c_, xcb_translate_coordinates(c_, w, screen_.root, 0, 0));
    if (!g || !t) return;
    // A fixed size is the program's; otherwise the size it had when locked.
    const QSize size = widget->minimumSize() == widget->maximumSize() ? ProgramSize(widget) : home_->size;
    const int width = size.width(), height = size.height();
    if (t->dst_x == x && t->dst_y == y && g->width == width && g->height == height) return;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const xcb_window_t parent = Parent(c_, w);
    if (parent == screen_.root) {
        xcb_configure_window(
            c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
            values);
    } else {
        // Framed: the size goes to the window, the place to the frame, by
        // the distance the client is off.
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values + 2);
        const xcb_window_t top = TopLevel(c_, screen_.root, w);
        Rect frame;
        if (top && OuterOnRoot(c_, screen_.root, top, frame)) {
            auto fg = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, top));
            const int bw = fg ? fg->border_width : 0;
            const std::uint32_t place[] = {static_cast<std::uint32_t>(frame.left + bw + x - t->dst_x),
                                           static_cast<std::uint32_t>(frame.top + bw + y - t->dst_y)};
            xcb_configure_window(c_, top, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
            // Through the window manager too, which may not let its frame go.
            const std::uint32_t client[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, client);
        }
    }
    xcb_flush(c_);
    emit Replaced();
}

// Centred on the visible screen, frame included.
void LockWindowGuard::Centre() {
    const xcb_window_t w = Window();
    if (!w) return;
    const xcb_window_t top = TopLevel(c_, screen_.root, w);
    Rect outer, client;
    if (!top || !OuterOnRoot(c_, screen_.root, top, outer) || !OuterOnRoot(c_, screen_.root, w, client)) return;
    auto g = Ask(xcb_get_geometry_reply, c_, xcb_get_geometry(c_, w));
    const int bw = g ? g->border_width : 0;
    const Rect visible = screens_.Visible();
    const int left = visible.left + std::max(0, (visible.Width() - outer.Width()) / 2);
    const int topEdge = visible.top + std::max(0, (visible.Height() - outer.Height()) / 2);
    Home home = home_.value_or(Home{});
    home.x = left + (client.left + bw - outer.left);
    home.y = topEdge + (client.top + bw - outer.top);
    QWidget* widget = lockWidget_();
    if (!home_ && widget) home.size = ProgramSize(widget);
    home_ = home;
    if (widget && place_.write) {
        const qreal ratio = widget->devicePixelRatioF();
        place_.write(QPoint(qRound(home.x / ratio), qRound(home.y / ratio)));
    }
    CheckPlace();
    emit Replaced();
}

// Out of sight while locked: asked to be mapped again; if what holds it is
// not ours to map (a frame unmapped by someone else, another client's
// window), taken out of it onto the root.
void LockWindowGuard::BringBack() {
    const xcb_window_t w = Window();
    QWidget* widget = lockWidget_();
    if (!w || !widget || !widget->isVisible() || Viewable(c_, w)) return;
    const xcb_window_t parent = Parent(c_, w);
    const xcb_window_t top = TopLevel(c_, screen_.root, w);
    const Home at = home_.value_or(Home{});
    if (parent != screen_.root && top && !Viewable(c_, top)) {
        xcb_reparent_window(c_, w, screen_.root, at.x, at.y);
    }
    xcb_map_window(c_, w);
    xcb_flush(c_);
    // Mapping may need the window manager: look again a little later.
    QTimer::singleShot(100, this, [this] {
        if (!guarding_) return;
        const xcb_window_t now = Window();
        if (!now || Viewable(c_, now)) {
            RaiseAndFocus();
            return;
        }
        if (Parent(c_, now) != screen_.root) {
            const Home at = home_.value_or(Home{});
            xcb_reparent_window(c_, now, screen_.root, at.x, at.y);
        }
        xcb_map_window(c_, now);
        xcb_flush(c_);
        BringBack();
    });
}

// The native window is gone: the widget gets a new one.
void LockWindowGuard::Recreate() {
    QWidget* widget = lockWidget_();
    if (!widget || !widget->windowHandle()) return;
    widget->hide();
    widget->windowHandle()->destroy();
    widget->show();
    widget->activateWindow();
    watchedTop_ = 0;
    home_.reset();
    deadWindow_ = 0;
    guarding_ = false;  // Start() takes the new window's place
    Start();
    emit Replaced();
}

bool LockWindowGuard::Handle(xcb_generic_event_t* event) {
    const int type = event->response_type & 0x7f;
    if (type == 0) {
        // Errors about the window someone destroyed under us are expected.
        auto* e = reinterpret_cast<xcb_generic_error_t*>(event);
        return deadWindow_ && e->resource_id == deadWindow_;
    }
    if (type == XCB_CLIENT_MESSAGE) {
        // Requests to the window manager, seen on the root while we watch
        // it (or just after): not Qt's.
        const xcb_atom_t t = reinterpret_cast<xcb_client_message_event_t*>(event)->type;
        return t == Atom(c_, "_NET_RESTACK_WINDOW") || t == Atom(c_, "_KDE_WM_CHANGE_STATE");
    }
    if (!guarding_) return false;
    const xcb_window_t w = Window();
    if (!w) return false;
    if (ShapeEvent() && type == ShapeEvent() + XCB_SHAPE_NOTIFY) {
        auto* e = reinterpret_cast<xcb_shape_notify_event_t*>(event);
        if ((e->affected_window == w || e->affected_window == watchedTop_) && e->shaped) Queue(Step::KeepShape);
        return false;
    }
    if (XfixesEvent() && type == XfixesEvent() + XCB_XFIXES_CURSOR_NOTIFY) {
        CursorShown(reinterpret_cast<xcb_xfixes_cursor_notify_event_t*>(event)->cursor_serial);
        return false;
    }
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (e->window == w && e->atom == Atom(c_, "_NET_WM_STATE")) Queue(Step::KeepStates);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        // Heard once from the window and once from the root while the root
        // is watched too: the window is made anew once.
        if (e->window == w && deadWindow_ != w) {
            deadWindow_ = w;
            Queue(Step::Recreate);
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
        if (e->window == w || e->window == watchedTop_) Queue(Step::BringBack);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
        if (e->window == w) {
            watchedTop_ = 0;
            Queue(Step::BringBack);
            Queue(Step::RaiseAndFocus);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (e->window == w || e->window == watchedTop_)
            Queue(Step::CheckPlace);
        else if (e->event == screen_.root && !ours_(e->window))
            Queue(Step::KeepOnTop);
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (e->event == screen_.root && !ours_(e->window)) Queue(Step::KeepOnTop);
        break;
    }
    case XCB_FOCUS_OUT: {
        // The focus went to a window that is not ours (a window manager
        // focusing a new window): taken back.
        auto* e = reinterpret_cast<xcb_focus_out_event_t*>(event);
        if (e->event == w && (e->mode == XCB_NOTIFY_MODE_NORMAL || e->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
            e->detail != XCB_NOTIFY_DETAIL_INFERIOR && e->detail != XCB_NOTIFY_DETAIL_POINTER)
            Queue(Step::TakeFocusBack);
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_visibility_notify_event_t*>(event);
        if ((e->window == w || e->window == watchedTop_) && e->state != XCB_VISIBILITY_UNOBSCURED)
            Queue(Step::KeepOnTop);
        break;
    }
    }
    return false;
}

}  // namespace x11
