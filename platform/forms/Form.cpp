// The form: its window, its controls, its caption and size, closing.
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

WindowManagerHints windowManagerHints = nullptr;
WindowActivation windowActivation = nullptr;

}  // namespace

void SetWindowManagerHints(WindowManagerHints hints) { windowManagerHints = hints; }
void SetWindowActivation(WindowActivation activation) { windowActivation = activation; }

// Without an installed callback this does nothing, so the hints are optional.
void detail::TellWindowManager(QWidget* window) {
    if (windowManagerHints) windowManagerHints(window);
}

Form::Form(std::string name, int clientWidth, int clientHeight) : d(std::make_unique<FormPrivate>()) {
    d->q = this;
    d->name = std::move(name);
    d->clientWidth = clientWidth;
    d->clientHeight = clientHeight;
    d->outerHeight = clientHeight + FrameTop + FrameBottom;
    d->caption = d->name;
    // Before the window is made: Qt keeps the first interface it makes for
    // a widget, and Qt 6.8 makes one for the window when its title is set.
    detail::InstallFormAccessibility();
    d->window = new detail::FormWindow(d.get());
    d->window->setObjectName(Q(d->name));
    // The form draws its own frame: the window manager is asked for none.
    d->window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    d->windowFrame = new detail::WindowFrameWidget(d->window);
    d->client = new QWidget(d->window);
    d->client->setObjectName(QStringLiteral("client area"));
    d->setOuterHeightPx(Px(d->outerHeight));
    d->window->setWindowTitle(Q(d->caption));
    // A classic form's default font, for the controls that set none.
    {
        const Font classic;
        QFont font(Q(classic.name));
        font.setPointSizeF(classic.size);
        d->window->setFont(font);
    }
    d->hwnd = static_cast<std::uint32_t>(d->window->winId());
    detail::RegisterHandle(d->hwnd, d->window, this, nullptr);
    detail::TellWindowManager(d->window);
    CentreOnScreen();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    detail::FormOpened(this);
}

// The order matters. Controls with a window of their own go first, since the form's window is not
// their parent and would not delete them. Deleting the window then deletes the remaining widgets,
// so each widget_ is cleared before the control objects are destroyed.
Form::~Form() {
    d->destroying = true;
    detail::FormForgotten(this);
    delete d->lastPopup.data();
    for (auto& c : d->controls) c->destroyOwnWindow();
    detail::UnregisterHandle(d->hwnd);
    delete d->window;
    d->window = nullptr;
    for (auto& c : d->controls) c->widget_ = nullptr;
    d->active = nullptr;
    d->controls.clear();
}

const std::string& Form::Name() const { return d->name; }

namespace {

// Controls without a frame go into the client widget, so their coordinates start inside the border
// and title bar.
QWidget* ParentWidget(FormPrivate* d, Frame* parent) { return parent ? parent->container() : d->client; }

}  // namespace

CommandButton* Form::AddCommandButton(const std::string& name, Frame* parent, int left, int top, int width, int height,
                                      const std::string& caption, int tabIndex) {
    auto* c = new CommandButton(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    c->attach(new detail::ButtonWidget(c, d.get()), ParentWidget(d.get(), parent));
    c->SetCaption(caption);
    // The widget must be attached by now, because the rebuild links the widgets of every focusable
    // control.
    d->rebuildTabOrder();
    return c;
}

TextBox* Form::AddTextBox(const std::string& name, Frame* parent, int left, int top, int width, int height,
                          const std::string& text, int tabIndex) {
    auto* c = new TextBox(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new detail::EditWidget(c, d.get());
    c->attach(w, ParentWidget(d.get(), parent));
    c->SetText(text);
    d->rebuildTabOrder();
    return c;
}

Label* Form::AddLabel(const std::string& name, Frame* parent, int left, int top, int width, int height,
                      const std::string& caption, int tabIndex, Label::Align align, bool autoSize, bool wordWrap,
                      const Font* font) {
    auto* c = new Label(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new detail::LabelWidget(c, d.get());
    c->autoSize_ = autoSize;
    // Wrapping is dropped for an autosize label, whose width follows its text.
    w->setWordWrap(wordWrap && !autoSize);
    Qt::Alignment a = Qt::AlignTop;
    a |= align == Label::Align::Center  ? Qt::AlignHCenter
         : align == Label::Align::Right ? Qt::AlignRight
                                        : Qt::AlignLeft;
    w->setAlignment(a);
    if (font) {
        QFont f(Q(font->name));
        f.setPointSizeF(font->size);
        f.setItalic(font->italic);
        f.setBold(font->bold);
        f.setUnderline(font->underline);
        w->setFont(f);
    }
    c->attach(w, ParentWidget(d.get(), parent));
    // This puts the label's stored default colour into the new widget's palette.
    c->SetForeColor(c->foreColor_);
    c->SetCaption(caption);
    return c;
}

Frame* Form::AddFrame(const std::string& name, Frame* parent, int left, int top, int width, int height, int tabIndex) {
    auto* c = new Frame(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new QWidget(nullptr);
    w->setFocusPolicy(Qt::NoFocus);
    c->attach(w, ParentWidget(d.get(), parent));
    return c;
}

// The frame argument is ignored: the widget gets no parent, so attach does not show it, and it is
// registered under its own window id.
PictureBox* Form::AddPictureBox(const std::string& name, Frame*, int left, int top, int width, int height,
                                int tabIndex) {
    auto* c = new PictureBox(this, name, tabIndex, left, top, width, height);
    d->controls.emplace_back(c);
    auto* w = new detail::PictureWidget(c, d.get());
    c->attach(w, nullptr);
    c->hwnd_ = static_cast<std::uint32_t>(w->winId());
    detail::RegisterHandle(c->hwnd_, w, nullptr, c);
    return c;
}

Control* Form::FindControl(const std::string& name) const {
    for (const auto& c : d->controls)
        if (c->Name() == name) return c.get();
    return nullptr;
}

std::vector<Control*> Form::Controls() const {
    std::vector<Control*> out;
    for (const auto& c : d->controls) out.push_back(c.get());
    return out;
}

void Form::SetCaption(const std::string& caption) {
    if (!d->alive()) return;
    d->caption = caption;
    d->window->setWindowTitle(Q(caption));
}

const std::string& Form::Caption() const { return d->caption; }

void Form::Show() {
    if (!d->alive()) return;
    d->window->show();
    d->window->raise();
    if (windowActivation)
        windowActivation(d->window);
    else
        d->window->activateWindow();
    detail::TellWindowManager(d->window);
}

void Form::Hide() {
    if (d->alive()) d->window->hide();
}

bool Form::Visible() const { return d->window && d->window->isVisible(); }

// The twips value is stored as given, so Height() returns exactly what was set even where the
// pixel size is rounded or raised to the minimum.
void Form::SetHeight(int outerTwips) {
    if (!d->alive()) return;
    d->outerHeight = outerTwips;
    d->setOuterHeightPx(Px(outerTwips));
}

int Form::Height() const { return d->outerHeight; }
int Form::Width() const { return d->clientWidth + 2 * FrameSide; }
// The window draws its own frame, so its geometry is already the outer one and needs no frame
// offset.
int Form::Left() const { return d->window->geometry().x() * TwipsPerPixel; }
int Form::Top() const { return d->window->geometry().y() * TwipsPerPixel; }

void Form::CentreOnScreen() {
    if (!d->alive()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect s = screen->geometry();
    const int outerW = Px(d->clientWidth + 2 * FrameSide);
    const int outerH = Px(d->clientHeight + FrameTop + FrameBottom);
    const int left = s.x() + (s.width() - outerW) / 2;
    const int top = s.y() + (s.height() - outerH) / 2;
    d->placeAt(QPoint(left, top));
}

void FormPrivate::placeAt(const QPoint& p) {
    place = p;
    window->setGeometry(QRect(p, window->size()));
}

void Form::SetBackColor(OleColor colour) {
    if (!d->alive()) return;
    FillBackground(d->client, colour);
}

void Form::SetIcon(const Picture& icon) {
    if (!d->alive()) return;
    d->icon = icon;
    d->window->setWindowIcon(icon.ToIcon());
}

const Picture& Form::Icon() const { return d->icon; }

void Form::SetKeyPreview(bool on) {
    if (d->alive()) d->keyPreview = on;
}

bool Form::KeyPreview() const { return d->keyPreview; }

void Form::SetDefaultButton(CommandButton* button) {
    if (!d->alive()) return;
    // The old button loses its default look before the new one gets it; passing null leaves the
    // form without a default button.
    if (d->defaultButton) static_cast<QPushButton*>(d->defaultButton->widget())->setDefault(false);
    d->defaultButton = button;
    if (button) static_cast<QPushButton*>(button->widget())->setDefault(true);
}

CommandButton* Form::DefaultButton() const { return d->defaultButton; }
Control* Form::ActiveControl() const { return d->active; }
std::uint32_t Form::hWnd() const { return d->hwnd; }

void Form::Close() {
    if (d->closed || d->destroying) return;
    // closeEvent accepts a close only while this flag is set, so it must be raised before close()
    // and lowered afterwards.
    d->closing = true;
    d->window->close();
    d->window->hide();
    d->closing = false;
    // Set before FormClosed, so that a Close() made from there returns at once.
    d->closed = true;
    detail::FormClosed(this);
}

bool Form::Closed() const { return d->closed; }
QWidget* Form::widget() const { return d->window; }
QMenu* Form::lastPopup() const { return d->lastPopup.data(); }

}  // namespace forms
