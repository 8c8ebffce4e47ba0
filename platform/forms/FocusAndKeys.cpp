// The form's focus and key logic: GotFocus once per real focus change, key
// preview, Enter, the tab order.
#include <QKeyEvent>

#include <algorithm>

#include "platform/forms/FormsPrivate.h"

namespace forms {

Control* FormPrivate::controlFor(const QWidget* w) const {
    if (!w) return nullptr;
    for (const auto& c : controls)
        if (c->widget_ == w) return c.get();
    return nullptr;
}

void FormPrivate::focusArrived(Control* c, Qt::FocusReason reason) {
    if (!alive() || !c) return;
    if (c == active) return;
    // Activation only gives back the focus the window had (or Qt's choice for
    // a window that had none): not a move of the program's or the user's.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    if (silent > 0) {
        active = c;  // Qt's own move: recorded without an event
        return;
    }
    active = c;
    runGotFocus(c);
}

void FormPrivate::runGotFocus(Control* c) {
    if (alive() && c->GotFocus) {
        auto handler = c->GotFocus;  // a copy: the handler may replace itself
        handler();
    }
}

void FormPrivate::syncActiveSilently() {
    QWidget* focus = window->focusWidget();
    if (active && active->widget_ == focus) return;
    active = controlFor(focus);
}

bool FormPrivate::previewKey(const QKeyEvent* e) { return previewKey(VirtualKey(e), ShiftMask(e->modifiers())); }

bool FormPrivate::previewKey(int keyCode, int shift) {
    if (!alive()) return false;
    if (keyPreview && q->KeyDown) {
        auto handler = q->KeyDown;
        handler(keyCode, shift);
    }
    return alive();
}

bool FormPrivate::enterKey(CommandButton* focusedButton) {
    if (focusedButton) {
        focusedButton->PerformClick();
        return true;
    }
    if (defaultButton && defaultButton->CanTakeFocus()) {
        defaultButton->PerformClick();
        return true;
    }
    return false;
}

void FormPrivate::rebuildTabOrder() {
    std::vector<Control*> chain;
    for (const auto& c : controls)
        if (c->takesFocus()) chain.push_back(c.get());
    std::stable_sort(chain.begin(), chain.end(),
                     [](const Control* a, const Control* b) { return a->TabIndex() < b->TabIndex(); });
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1]->widget(), chain[i]->widget());
}

}  // namespace forms
