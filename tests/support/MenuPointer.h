// The mouse on an open popup menu, moved as a hand moves it: it glides onto
// an entry in several motions before it presses.  Qt 6.8 closes a popup menu
// on a press that comes before the pointer has moved in it (more than six
// motions, or farther than the drag distance from where the pointer was when
// the menu opened), taking it for the end of the click that opened the menu;
// a jump onto the entry in one motion, which only a test makes, would be
// such a press.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPoint>

#include <functional>

namespace testsupport {

// Moves the pointer onto at (the menu's coordinates) in several motions.
void GlideOnto(QMenu* menu, QPoint at);
// Glides onto the entry's middle and clicks it with the button.
void ClickEntry(QMenu* menu, QAction* entry, Qt::MouseButton button = Qt::LeftButton);

// For a pointer moved from outside (XTest), which may reach the entry in
// one motion: move puts the pointer at the global point, and this waits
// until Qt has seen it there.  A menu opened after that takes the pointer
// for moved once it is farther than the drag distance from that point.
bool PointerSeenAt(QPoint global, const std::function<bool()>& move);

}  // namespace testsupport
