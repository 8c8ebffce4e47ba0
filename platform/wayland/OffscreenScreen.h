// Qt on its offscreen platform with one screen the size of an output, so
// that Qt's coordinates are that output's own.
#pragma once

#include <QSize>

namespace wayland {

// Sets QT_QPA_PLATFORM for the application object yet to be made: the
// offscreen platform that screen readers read (ReadablePlatform.h), one
// screen of the size, no window frames of its own.
// False when the screen's description cannot be written.
bool UseOffscreenScreen(QSize size);

}  // namespace wayland
