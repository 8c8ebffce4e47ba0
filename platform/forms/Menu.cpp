// Menus: the entries a form owns and the popup that shows them.
#include <QCursor>
#include <QMouseEvent>
#include <QtGui/private/qguiapplication_p.h>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

// Keeps the tree of menu entries that a form owns and shows a menu from it as a Qt popup.
// Form::PopupMenu has BuildMenu turn the visible entries into nested PopupMenuWidgets and runs the
// popup until it closes. The entries of all submenus report through one shared pointer, so the
// chosen entry's Click runs after the popup has closed, not from inside it. The hints function, if
// set, is called on each popup widget as it is constructed.
PopupMenuHints popupMenuHints = nullptr;

}  // namespace

void SetPopupMenuHints(PopupMenuHints hints) { popupMenuHints = hints; }

namespace detail {

PopupMenuWidget::PopupMenuWidget(bool rightButtonToo, QWidget* parent)
    : QMenu(parent), rightButtonToo_(rightButtonToo) {
    if (popupMenuHints) popupMenuHints(this);
}

void PopupMenuWidget::mouseReleaseEvent(QMouseEvent* e) {
    const bool chooses = e->button() == Qt::LeftButton || (rightButtonToo_ && e->button() == Qt::RightButton);
    if (!chooses) {
        e->accept();  // the menu stays open and nothing is chosen
        return;
    }
    QMenu::mouseReleaseEvent(e);
}

}  // namespace detail

Menu::Menu(std::string name, std::string caption, bool enabled)
    : name_(std::move(name)), caption_(std::move(caption)), enabled_(enabled) {}

std::unique_ptr<Menu> Menu::Separator(std::string name) {
    auto m = std::make_unique<Menu>(std::move(name), "-");
    m->separator_ = true;
    return m;
}

Menu* Menu::Add(std::unique_ptr<Menu> child) {
    children_.push_back(std::move(child));
    // The pointer stays good as more children are added, because the list holds owning pointers
    // and the entries themselves do not move.
    return children_.back().get();
}

Menu* Menu::Find(const std::string& name) {
    // Searches depth first, starting with the entry itself, so among duplicate names the first in
    // menu order is found.
    if (name_ == name) return this;
    for (auto& c : children_)
        if (Menu* m = c->Find(name)) return m;
    return nullptr;
}

namespace {

void BuildMenu(detail::PopupMenuWidget* popup, Menu& menu, Menu*& chosen) {
    for (const auto& child : menu.Children()) {
        Menu* entry = child.get();
        if (!entry->Visible()) continue;
        if (entry->IsSeparator()) {
            popup->addSeparator();
        } else if (!entry->Children().empty()) {
            // Parented to the popup above it, so deleting the top popup takes all its submenus
            // along.
            auto* sub = new detail::PopupMenuWidget(popup->rightButtonToo(), popup);
            sub->setTitle(Q(entry->Caption()));
            popup->addMenu(sub);
            sub->setObjectName(Q(entry->Name()));
            sub->menuAction()->setEnabled(entry->Enabled());
            BuildMenu(sub, *entry, chosen);
        } else {
            QAction* action = popup->addAction(Q(entry->Caption()));
            action->setObjectName(Q(entry->Name()));
            action->setEnabled(entry->Enabled());
            QObject::connect(action, &QAction::triggered, popup, [&chosen, entry] { chosen = entry; });
        }
    }
}

}  // namespace

void Form::PopupMenu(Menu& menu, unsigned flags) {
    if (!d->alive()) return;
    delete d->lastPopup.data();
    auto* popup = new detail::PopupMenuWidget((flags & TPM_RIGHTBUTTON) != 0, nullptr);
    popup->setObjectName(Q(menu.Name()));
    Menu* chosen = nullptr;
    BuildMenu(popup, menu, chosen);
    d->lastPopup = popup;
    QPoint at = QCursor::pos();
    // The menu ignores the pointer until it has moved from where Qt last saw
    // it.  Opened on a call of the desktop's panel (a click the panel took),
    // the program has seen no pointer at all, and one jump onto an entry and
    // a click (a tablet, a touch screen) chose nothing: give Qt the pointer
    // where it is.
    QGuiApplicationPrivate::lastCursorPosition = QPointF(at);
    const int width = popup->sizeHint().width();
    if (flags & TPM_CENTERALIGN)
        at.rx() -= width / 2;
    else if (flags & TPM_RIGHTALIGN)
        at.rx() -= width;
    popup->exec(at);
    if (chosen && chosen->Enabled() && d->alive() && chosen->Click) {
        auto handler = chosen->Click;
        handler();
    }
}

Menu* Form::AddMenu(std::unique_ptr<Menu> menu) {
    d->menus.push_back(std::move(menu));
    return d->menus.back().get();
}

Menu* Form::FindMenu(const std::string& name) const {
    for (const auto& m : d->menus)
        if (Menu* found = m->Find(name)) return found;
    return nullptr;
}

}  // namespace forms
