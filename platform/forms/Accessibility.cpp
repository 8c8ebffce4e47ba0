// What the forms are to a screen reader: a form is a frame (a top-level
// window with a title), not the anonymous client area Qt makes of a plain
// widget.
#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/forms/FormsPrivate.h"

namespace forms::detail {

namespace {

QAccessibleInterface* FormInterface(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<FormWindow*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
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
