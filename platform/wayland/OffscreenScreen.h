// Qt on its offscreen platform with one screen the size of an output, so
// that Qt's coordinates are that output's own.
#pragma once

#include <QSize>

#include <string>

namespace wayland {

// The platform for the application object yet to be made (forms::Application,
// which tells Qt on its command line): the offscreen platform that screen
// readers read (ReadablePlatform.h), one screen of the size, no window frames
// of its own.  Empty when the screen's description cannot be written.
std::string OffscreenScreenPlatform(QSize size);

}  // namespace wayland
