// What the forms are to a screen reader: a form is a frame (a top-level
// window with a title), not the anonymous client area Qt makes of a plain
// widget, and the title bar it draws is its title bar.
#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/forms/FormsPrivate.h"

namespace forms::detail {

namespace {

// The title bar a form draws is a title bar that reads the window's title.
class TitleBarInterface : public QAccessibleWidget {
public:
    explicit TitleBarInterface(WindowFrameWidget* frame) : QAccessibleWidget(frame, QAccessible::TitleBar) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->window()->windowTitle() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* FormInterface(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<FormWindow*>(object)) return new QAccessibleWidget(window, QAccessible::Window);
    if (auto* frame = dynamic_cast<WindowFrameWidget*>(object)) return new TitleBarInterface(frame);
    return nullptr;
}

}  // namespace

void InstallFormAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&FormInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace forms::detail
