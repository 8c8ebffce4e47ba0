// Message boxes, through one handler that tests can replace, and the
// application's title they carry.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

// A message box draws its title bar as a form does (the frame of
// FormFrame, the title centred on it, no button and no window menu), so that
// it carries its title the same with every window manager and with none; the
// window manager is asked for no decoration and no function, as for a form.
class FramedMessageBox : public QMessageBox {
public:
    FramedMessageBox(const QString& title, const QString& text, QWidget* parent)
        : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent, Qt::Dialog | Qt::FramelessWindowHint),
          frame_(new detail::WindowFrameWidget(this)) {
        frame_->lower();
        setContentsMargins(Px(Form::FrameSide), Px(Form::FrameTop), Px(Form::FrameSide), Px(Form::FrameBottom));
        detail::TellWindowManager(this);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QMessageBox::resizeEvent(e);
        frame_->setGeometry(rect());
    }
    void changeEvent(QEvent* e) override {
        QMessageBox::changeEvent(e);
        if (e->type() == QEvent::WindowTitleChange || e->type() == QEvent::ActivationChange) frame_->update();
    }

private:
    detail::WindowFrameWidget* frame_;
};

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
    FramedMessageBox box(Q(call.title), Q(call.text), parent);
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
