// The part of the root that a person can see, and word when it changes
// (RandR: a new size, a CRTC switched off or on, a monitor added or removed).
#pragma once

#include <QObject>
#include <optional>

#include "platform/x11/Xcb.h"

namespace x11 {

class Screens : public QObject {
    Q_OBJECT
public:
    explicit Screens(const Screen& screen);
    // The primary monitor's rectangle, else the first one, else the whole
    // root; always inside the root.
    Rect Visible() const;
    // The whole root, as of the last screen change (asked once after it).
    Rect Root();
    // One X event; never consumes it.
    void Handle(const xcb_generic_event_t* event);

signals:
    void Changed();

private:
    Screen screen_;
    int firstEvent_ = -1;
    std::optional<Rect> root_;
};

}  // namespace x11
