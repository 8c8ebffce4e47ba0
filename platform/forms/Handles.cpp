// Window handles: which widget, form or picture box a handle names, and the
// window messages posted to them.
#include <QCoreApplication>
#include <QPointer>

#include <map>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

// Maps numeric window handles to live widgets, so that code holding only a number can post
// messages to a window or ask where it stands. Registration fills one shared map and every lookup
// reads it. The widget is held by a QPointer, which turns null when Qt destroys it, so an entry
// left behind answers like an unknown handle.
struct HandleEntry {
    QPointer<QWidget> widget;
    Form* form = nullptr;
    PictureBox* picture = nullptr;
};

std::map<std::uint32_t, HandleEntry>& Handles() {
    static std::map<std::uint32_t, HandleEntry> handles;
    return handles;
}

}  // namespace

namespace detail {

void RegisterHandle(std::uint32_t hwnd, QWidget* widget, Form* form, PictureBox* picture) {
    // Handle 0 is never stored; registering a handle again replaces its entry.
    if (hwnd) Handles()[hwnd] = HandleEntry{widget, form, picture};
}

void UnregisterHandle(std::uint32_t hwnd) { Handles().erase(hwnd); }

QEvent::Type WindowMessageEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace detail

bool PostWindowMessage(std::uint32_t hwnd, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
    auto it = Handles().find(hwnd);
    if (it == Handles().end() || !it->second.widget) return false;
    // The event queue takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(it->second.widget, new detail::WindowMessageEvent(message, wParam, lParam));
    return true;
}

bool ModelWindowRect(std::uint32_t hwnd, int& left, int& top, int& right, int& bottom) {
    auto it = Handles().find(hwnd);
    if (it == Handles().end() || !it->second.form || !it->second.widget) return false;
    Form* form = it->second.form;
    const QPoint corner = it->second.widget->mapToGlobal(QPoint(0, 0));
    left = corner.x();
    top = corner.y();
    right = left + it->second.widget->width();
    // Taken from the form's height in twips, not the widget's: 375 twips give top + 25.
    bottom = top + Px(form->Height());
    return true;
}

namespace {

FormPrivate* PrivateOf(std::uint32_t hwnd) {
    auto it = Handles().find(hwnd);
    if (it == Handles().end() || !it->second.form || !it->second.widget) return nullptr;
    // The cast holds only if every handle registered with a form has that form's FormWindow as its
    // widget.
    return static_cast<detail::FormWindow*>(it->second.widget.data())->d;
}

}  // namespace

bool FormPlace(std::uint32_t hwnd, int& left, int& top) {
    FormPrivate* d = PrivateOf(hwnd);
    if (!d || !d->place) return false;
    left = d->place->x();
    top = d->place->y();
    return true;
}

bool PlaceForm(std::uint32_t hwnd, int left, int top) {
    FormPrivate* d = PrivateOf(hwnd);
    // A closed form can't be placed, though FormPlace still reports its last place.
    if (!d || !d->alive()) return false;
    d->placeAt(QPoint(left, top));
    return true;
}

QWidget* WidgetForHandle(std::uint32_t hwnd) {
    auto it = Handles().find(hwnd);
    return it == Handles().end() ? nullptr : it->second.widget.data();
}

}  // namespace forms
