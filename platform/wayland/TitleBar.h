// The frame drawn around a window of ours: a title bar with the icon and
// the caption (no buttons) and a thin raised border, the sizes the form
// layer counts as the outer frame.
#pragma once

#include <QImage>
#include <QMargins>

class QWidget;

namespace wayland {

// The frame's widths on each side, in pixels.
QMargins FrameMargins();
// Whether a top-level widget gets the frame (a window or a dialog; a menu,
// a tip or a frameless window does not).
bool Framed(const QWidget* window);
// The window's picture as it shows: the widget, framed when Framed().
QImage WindowPicture(QWidget* window);

}  // namespace wayland
