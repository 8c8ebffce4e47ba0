// Frames: a container with a background of its own.

#include "platform/forms/FormsPrivate.h"

namespace forms {

void Frame::SetBackColor(OleColor colour) {
    if (!alive()) return;
    FillBackground(widget_, colour);
}

void Frame::ZOrderTop() {
    if (alive()) widget_->raise();
}

}  // namespace forms
