#include "platform/session/Popups.h"

#include <QApplication>
#include <QWidget>

namespace session {

void ClosePopups() {
    // Each close ends one menu; an open submenu's parent is the next.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) return;
        popup->close();
    }
}

}  // namespace session
