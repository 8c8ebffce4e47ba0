// What the tray tests share: the private X server started by main, and the
// view of the windows on Qt's own connection.
#pragma once

#include "support/XServer.h"
#include "support/XView.h"

namespace traytest {
extern testsupport::XServer* gX;

inline const testsupport::XView& X() {
    static const testsupport::XView view = testsupport::XView::OfQt();
    return view;
}
}  // namespace traytest
