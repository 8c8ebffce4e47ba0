// Message boxes, through one handler that tests can replace, and the
// application's title they carry.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

std::string& Title() {
    static std::string title;
    return title;
}

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

void RealMessageBox(const MessageBoxCall& call) {
    // The box belongs to the active form, or else to a visible one.
    QPointer<QWidget> parent = QApplication::activeWindow();
    if (!parent)
        for (Form* form : detail::OpenForms())
            if (!form->Closed() && form->Visible()) parent = form->widget();
    QMessageBox box(QMessageBox::NoIcon, Q(call.title), Q(call.text), QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // Without a window manager nobody gives the focus back when the box
    // goes: the form takes it again itself.
    if (parent && parent->isVisible()) {
        parent->raise();
        parent->activateWindow();
    }
}

}  // namespace

void SetAppTitle(const std::string& title) { Title() = title; }
const std::string& AppTitle() { return Title(); }

void MsgBox(const std::string& text, const std::string& title) {
    MessageBoxCall call{text, title.empty() ? AppTitle() : title};
    MessageBoxHandler handler = Handler();  // a copy: the handler may replace itself
    if (handler)
        handler(call);
    else
        RealMessageBox(call);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

}  // namespace forms
