// What every control has: visibility, enabled state, focus, geometry, the
// mouse pointer.

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

// Applies a control's common state to the Qt widget given to it by attach; the setters do nothing
// once the form is no longer alive. Hiding or disabling a widget can make Qt move the focus, so
// those changes run with the form's silent counter raised, and the form then re-reads its active
// control without running GotFocus. SetFocus instead records the control as active first and runs
// GotFocus itself.
void ApplyPointer(QWidget* w, int pointer, const Picture& icon) {
    if (pointer == vbCustom && !icon.IsNull())
        w->setCursor(icon.ToCursor());
    else if (pointer == vbArrow)
        w->setCursor(Qt::ArrowCursor);
    else
        w->unsetCursor();
}

}  // namespace

Control::Control(Form* form, std::string name, int tabIndex, int left, int top, int width, int height)
    : form_(form),
      name_(std::move(name)),
      tabIndex_(tabIndex),
      left_(left),
      top_(top),
      width_(width),
      height_(height) {}

Control::~Control() = default;

// Geometry comes after setParent because reparenting moves a widget to (0, 0), and show() is
// needed because reparenting also hides it. With a null parent the widget stays a hidden top-level
// one.
void Control::attach(QWidget* widget, QWidget* parent) {
    widget_ = widget;
    widget->setObjectName(Q(name_));
    if (parent) widget->setParent(parent);
    widget->setGeometry(Px(left_), Px(top_), Px(width_), Px(height_));
    if (parent) widget->show();
}

bool Control::alive() const { return form_ && form_->d->alive(); }

void Control::SetVisible(bool visible) {
    if (!alive() || !showsOnScreen()) return;
    FormPrivate* d = form_->d.get();
    ++d->silent;
    widget_->setVisible(visible);
    --d->silent;
    d->syncActiveSilently();
}

// isHidden() reflects the control's own setting, so a control on a form not yet shown still counts
// as visible.
bool Control::Visible() const { return widget_ && !widget_->isHidden(); }

void Control::SetEnabled(bool enabled) {
    if (!alive()) return;
    FormPrivate* d = form_->d.get();
    ++d->silent;
    widget_->setEnabled(enabled);
    --d->silent;
    d->syncActiveSilently();
}

bool Control::Enabled() const { return widget_ && !widget_->testAttribute(Qt::WA_ForceDisabled); }

bool Control::CanTakeFocus() const {
    if (!widget_ || !takesFocus()) return false;
    const QWidget* top = form_->d->window;
    // The walk stops below the form's window, so a hidden form does not stop its controls from
    // taking focus, while a hidden or disabled frame does.
    for (const QWidget* w = widget_; w && w != top; w = w->parentWidget())
        if (w->isHidden() || w->testAttribute(Qt::WA_ForceDisabled)) return false;
    return true;
}

void Control::SetFocus() {
    if (!alive() || !CanTakeFocus()) return;
    FormPrivate* d = form_->d.get();
    if (d->active == this) {
        widget_->setFocus(Qt::OtherFocusReason);
        return;
    }
    d->active = this;
    widget_->setFocus(Qt::OtherFocusReason);  // its focus-in, if any, finds this recorded
    d->runGotFocus(this);
}

void Control::SetAccessibleName(const std::string& name) {
    if (alive()) widget_->setAccessibleName(Q(name));
}

bool Control::HasFocus() const { return form_ && form_->d->active == this; }

void Control::SetMousePointer(int pointer) {
    if (!alive()) return;
    mousePointer_ = pointer;
    ApplyPointer(widget_, mousePointer_, mouseIcon_);
}

void Control::SetMouseIcon(const Picture& picture) {
    if (!alive()) return;
    mouseIcon_ = picture;
    ApplyPointer(widget_, mousePointer_, mouseIcon_);
}

}  // namespace forms
