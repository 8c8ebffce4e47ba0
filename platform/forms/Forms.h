// Classic form controls over Qt 6 Widgets.
//
// A program written for the classic Windows form model (a form with child
// controls placed in twips, captions with "&" access keys, GotFocus / KeyPress /
// KeyUp / Click events, key preview, a default button) runs on these objects
// unchanged.  Nothing here knows the program that uses it.
//
// What the layer guarantees, and which file holds what, is written down once,
// in docs/architecture.md ("What the form layer guarantees").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/SecretText.h"

class QWidget;
class QMenu;
class QIcon;
class QCursor;

namespace forms {

// 1440 twips to the inch; 15 twips to a pixel at 96 dots per inch.
constexpr int TwipsPerPixel = 15;

// A Windows colour value: 0x00BBGGRR, or a system colour (top bit set, low
// byte the GetSysColor index).
using OleColor = std::uint32_t;
constexpr OleColor SystemColour(int index) { return 0x80000000u | static_cast<std::uint32_t>(index); }
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_INFOBK = 24;

// The colour of a system colour index as 0x00BBGGRR: the user's Qt palette
// where a role fits, the classic Windows values otherwise.
std::uint32_t GetSysColor(int index);
// Resolves a Windows colour value (system or direct) to 0x00BBGGRR.
std::uint32_t ResolveColour(OleColor colour);

// Mouse pointers.
constexpr int vbDefault = 0;
constexpr int vbArrow = 1;
constexpr int vbCustom = 99;

// Key codes (virtual keys) handed to KeyDown / KeyUp.
constexpr int vbKeyBack = 8;
constexpr int vbKeyTab = 9;
constexpr int vbKeyReturn = 13;
constexpr int vbKeyEscape = 27;

// Input method modes of an edit field.
constexpr int vbIMEModeNoControl = 0;
constexpr int vbIMEModeDisable = 3;

// An image the program hands around by value: the program's icon, a cursor.
// Its handle is a small non-zero number unique to the image; 0 is "no image".
class Picture {
public:
    Picture() = default;
    static Picture FromIconResource(const std::string& resourcePath);
    // One icon of several images, one for each size (32x32 and 16x16, say):
    // wherever the icon is shown, the image drawn for that size is used.
    static Picture FromIconResources(const std::vector<std::string>& resourcePaths);
    static Picture FromCursorResource(const std::string& resourcePath, int hotX, int hotY);
    std::uint32_t Handle() const;
    bool IsNull() const { return Handle() == 0; }
    // The image for Qt: the icon (a cursor's image too), and the cursor (the
    // default cursor for an icon or the null picture).
    QIcon ToIcon() const;
    QCursor ToCursor() const;
    struct Impl;
    std::shared_ptr<Impl> impl;
};

class Form;

// What every control has.
class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& Name() const { return name_; }
    int TabIndex() const { return tabIndex_; }

    void SetVisible(bool visible);
    bool Visible() const;  // its own Visible property
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // Moves the keyboard focus here; runs GotFocus before returning.  Does
    // nothing for a hidden or disabled control (or one inside such a parent).
    void SetFocus();
    bool HasFocus() const;      // the form's active control is this one
    bool CanTakeFocus() const;  // visible, enabled, parents visible and enabled

    // What a screen reader calls the control.  A button is called by its
    // caption; any other control has no name until the program gives one.
    void SetAccessibleName(const std::string& name);

    // Geometry as placed, in twips relative to the parent's client area.
    int Left() const { return left_; }
    int Top() const { return top_; }
    virtual int Width() const { return width_; }
    int Height() const { return height_; }

    // The mouse pointer over the control: vbDefault, vbArrow or vbCustom
    // (the MouseIcon picture).
    void SetMousePointer(int pointer);
    int MousePointer() const { return mousePointer_; }
    void SetMouseIcon(const Picture& picture);
    const Picture& MouseIcon() const { return mouseIcon_; }

    std::function<void()> GotFocus;

    QWidget* widget() const { return widget_; }
    Form* form() const { return form_; }

protected:
    Control(Form* form, std::string name, int tabIndex, int left, int top, int width, int height);
    void attach(QWidget* widget, QWidget* parent);
    bool alive() const;  // the form is not closed
    // Tab and the focus reach buttons and fields only.
    virtual bool takesFocus() const { return false; }
    // False for a control whose window is never shown, whatever Visible says.
    virtual bool showsOnScreen() const { return true; }
    // A control whose widget is a window of its own, not a child of the form's
    // window, lets go of it here when the form is destroyed.
    virtual void destroyOwnWindow() {}

    Form* form_;
    std::string name_;
    int tabIndex_;
    int left_, top_, width_, height_;
    QWidget* widget_ = nullptr;
    int mousePointer_ = vbDefault;
    Picture mouseIcon_;
    friend class Form;
    friend struct FormPrivate;
};

class CommandButton : public Control {
public:
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void SetBackColor(OleColor colour);  // a button that paints its own background

    std::function<void()> Click;
    // Button (1 left, 2 right, 4 middle), shift state, x and y in twips.
    std::function<void(int button, int shift, int x, int y)> MouseMove;

    // Runs the Click handler as a mouse click would.
    void PerformClick();

private:
    friend class Form;
    using Control::Control;
    bool takesFocus() const override { return true; }
    std::string caption_;
};

class TextBox : public Control {
public:
    void SetText(const std::string& text);  // never cut by MaxLength
    std::string Text() const;
    // The text in memory of its own, wiped when it goes and kept out of
    // swap: for a password, to compare and let go.
    rt::SecretText PrivateText() const;
    // 0 shows the text in clear; any other character masks every character.
    // A masked field lays out only the masks it shows, so a key costs the
    // same at any length of text; setting the character it has costs nothing.
    void SetPasswordChar(char16_t ch);
    char16_t PasswordChar() const { return passwordChar_; }
    // vbIMEModeDisable keeps the input method off whatever the masking;
    // vbIMEModeNoControl (the default) has it on while the text is clear.
    void SetIMEMode(int mode);
    int IMEMode() const { return imeMode_; }
    // 0 means no limit.  The limit applies to typing and pasting only.
    void SetMaxLength(int length);
    int MaxLength() const { return maxLength_; }
    void SetSelStart(int start);
    void SetSelLength(int length);
    int SelStart() const;
    int SelLength() const;
    std::string SelText() const;

    // keyAscii: the character code, by reference (0 drops the key).
    std::function<void(int& keyAscii)> KeyPress;
    std::function<void(int keyCode, int shift)> KeyUp;

private:
    friend class Form;
    using Control::Control;
    bool takesFocus() const override { return true; }
    char16_t passwordChar_ = 0;
    int imeMode_ = 0;
    int maxLength_ = 0;
};

struct Font {
    std::string name = "MS Sans Serif";
    double size = 8.25;
    bool italic = false;
    bool bold = false;
    bool underline = false;
};

class Label : public Control {
public:
    enum class Align { Left, Center, Right };
    // Repaints at once, so that a text written before a pause is on the screen
    // during the pause; the caption it already has changes nothing.
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void SetForeColor(OleColor colour);
    OleColor ForeColor() const { return foreColor_; }
    void SetBackColor(OleColor colour);
    void SetFontUnderline(bool underline);
    bool FontUnderline() const;
    // An auto-sized label reports the width of its text as it is now.
    int Width() const override;

    std::function<void()> Click;

private:
    friend class Form;
    using Control::Control;
    std::string caption_;
    bool captionApplied_ = false;
    OleColor foreColor_ = SystemColour(COLOR_BTNTEXT);
    bool autoSize_ = false;
};

class Frame : public Control {
public:
    void SetBackColor(OleColor colour);
    // Brings the frame to the top of its siblings.
    void ZOrderTop();
    QWidget* container() const { return widget_; }

private:
    friend class Form;
    using Control::Control;
};

// A child window that is never shown: only its window handle is used.  A
// window message posted to the handle arrives here through the message queue;
// WM_MOUSEMOVE (512) raises MouseMove with x = the low word of lParam in
// pixels, converted to twips, as the classic platform does.
class PictureBox : public Control {
public:
    std::uint32_t hWnd() const { return hwnd_; }
    std::function<void(int button, int shift, int x, int y)> MouseMove;

private:
    friend class Form;
    using Control::Control;
    bool showsOnScreen() const override { return false; }
    void destroyOwnWindow() override;
    std::uint32_t hwnd_ = 0;
};

// A menu entry; a menu with children opens a submenu.
class Menu {
public:
    Menu(std::string name, std::string caption, bool enabled = true);
    static std::unique_ptr<Menu> Separator(std::string name);
    Menu* Add(std::unique_ptr<Menu> child);
    const std::string& Name() const { return name_; }
    const std::string& Caption() const { return caption_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsSeparator() const { return separator_; }
    const std::vector<std::unique_ptr<Menu>>& Children() const { return children_; }
    Menu* Find(const std::string& name);
    std::function<void()> Click;

private:
    std::string name_, caption_;
    bool enabled_ = true, visible_ = true, separator_ = false;
    std::vector<std::unique_ptr<Menu>> children_;
};

// TrackPopupMenu flags.
constexpr unsigned TPM_LEFTALIGN = 0x0;
constexpr unsigned TPM_LEFTBUTTON = 0x0;
constexpr unsigned TPM_RIGHTBUTTON = 0x2;
constexpr unsigned TPM_CENTERALIGN = 0x4;
constexpr unsigned TPM_RIGHTALIGN = 0x8;

struct FormPrivate;

// The top-level window.  It draws its own frame: a thin border and a title
// bar with the caption and no button and no window menu (the window manager
// is asked for no decoration of its own).  Its size is fixed, and neither
// the user nor any other client can move it.  The frame is 375 twips of the
// outer height (330 above the client area, 45 below) and 90 of the outer
// width (45 each side), so the window on the screen is the outer rectangle,
// with a window manager or without one.
class Form {
public:
    static constexpr int FrameTop = 330;
    static constexpr int FrameBottom = 45;
    static constexpr int FrameSide = 45;

    // clientWidth, clientHeight: the design size of the client area, in twips.
    Form(std::string name, int clientWidth, int clientHeight);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& Name() const;

    // Controls.  parent is nullptr for the client area, or a Frame.
    CommandButton* AddCommandButton(const std::string& name, Frame* parent, int left, int top, int width, int height,
                                    const std::string& caption, int tabIndex);
    TextBox* AddTextBox(const std::string& name, Frame* parent, int left, int top, int width, int height,
                        const std::string& text, int tabIndex);
    Label* AddLabel(const std::string& name, Frame* parent, int left, int top, int width, int height,
                    const std::string& caption, int tabIndex, Label::Align align, bool autoSize, bool wordWrap,
                    const Font* font);
    Frame* AddFrame(const std::string& name, Frame* parent, int left, int top, int width, int height, int tabIndex);
    PictureBox* AddPictureBox(const std::string& name, Frame* parent, int left, int top, int width, int height,
                              int tabIndex);
    Control* FindControl(const std::string& name) const;
    std::vector<Control*> Controls() const;

    // The window.
    void SetCaption(const std::string& caption);
    const std::string& Caption() const;
    // Shows the window (not modal) and makes it active.
    void Show();
    void Hide();
    bool Visible() const;
    // Outer height in twips, title bar and borders included.  The top-left
    // corner stays where it is; a height below the frame leaves no client area.
    void SetHeight(int outerTwips);
    int Height() const;
    int Width() const;  // outer width in twips
    // Position of the outer rectangle's top-left corner, in twips.
    int Left() const;
    int Top() const;
    // Centres the window on the screen for its design size.  That is its
    // place from then on: a move by anyone else (a window manager, a pager,
    // another client) is undone at once.
    void CentreOnScreen();
    void SetBackColor(OleColor colour);
    void SetIcon(const Picture& icon);
    const Picture& Icon() const;  // the null picture once cleared
    void SetKeyPreview(bool on);
    bool KeyPreview() const;
    // The button that Enter clicks; nullptr for none.
    void SetDefaultButton(CommandButton* button);
    CommandButton* DefaultButton() const;
    Control* ActiveControl() const;
    std::uint32_t hWnd() const;

    // Pops up the children of menu at the mouse cursor, with TPM_ flags.
    // Returns when the menu has closed; the chosen entry's Click has run.  A
    // click on an entry chooses it however the pointer came there, also when
    // the program saw none of the pointer's moves before (the menu was asked
    // for over D-Bus).
    void PopupMenu(Menu& menu, unsigned flags);
    // The menu tree owned by the form (never shown as a menu bar).
    Menu* AddMenu(std::unique_ptr<Menu> menu);
    Menu* FindMenu(const std::string& name) const;

    // Closes the window for good: it is hidden, the message loop ends, and
    // every later control operation is dropped.
    void Close();
    bool Closed() const;

    std::function<void(int keyCode, int shift)> KeyDown;

    QWidget* widget() const;
    QMenu* lastPopup() const;  // the menu widget of the last PopupMenu, for tests

private:
    std::unique_ptr<FormPrivate> d;
    friend class Control;
    friend struct FormPrivate;
};

// The application's title, carried by message boxes that name none.
void SetAppTitle(const std::string& title);
const std::string& AppTitle();

// A modal message box with an OK button and no icon.  title empty: the
// application's title.  Every box goes through the current handler, so tests
// can answer boxes instead of a person.
struct MessageBoxCall {
    std::string text;
    std::string title;
};
using MessageBoxHandler = std::function<void(const MessageBoxCall&)>;
void MsgBox(const std::string& text, const std::string& title = std::string());
// Replaces the handler; returns the previous one.  nullptr restores the real box.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Window handles, for the system services.
// Posts a window message to the control or form with that handle; it is
// handled through the message queue, in order.  False for an unknown handle.
bool PostWindowMessage(std::uint32_t hwnd, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
// The outer rectangle, in screen pixels, of the form with that handle: its
// window on the screen, frame included, at the outer height the program set.
bool ModelWindowRect(std::uint32_t hwnd, int& left, int& top, int& right, int& bottom);
// Where the form with that handle belongs: the top-left corner of its outer
// rectangle, in Qt's screen pixels, where the program last put it; false for
// no form, or one not placed yet.  A form moved by anyone else goes back
// there at once.
bool FormPlace(std::uint32_t hwnd, int& left, int& top);
// Puts the form there for good (the system places a window anew when the
// screen changes); false for no form.
bool PlaceForm(std::uint32_t hwnd, int left, int top);
// The widget behind a handle (a form or a control), or nullptr.
QWidget* WidgetForHandle(std::uint32_t hwnd);
// The image behind an icon or cursor handle; the null picture for 0 or unknown.
Picture PictureFromHandle(std::uint32_t handle);

// What the desktop's window manager is told of a form's window: that it has
// no decoration of the window manager's own and cannot be moved, resized,
// closed, minimised or maximised.  The layer knows no window manager's
// protocol: the platform that does installs the writer (nullptr: none, and
// then only Qt's own hints go out).  The writer runs on every new window of a
// form and again each time the form is shown.
using WindowManagerHints = void (*)(QWidget* window);
void SetWindowManagerHints(WindowManagerHints hints);
// How a form's window is made active as it is shown: the platform that
// knows how installs it (nullptr: Qt's activateWindow alone).
using WindowActivation = void (*)(QWidget* window);
void SetWindowActivation(WindowActivation activation);
// Likewise for a popup menu's window, which says it is one (the writer runs
// once for each popup menu, before it is first shown).
using PopupMenuHints = void (*)(QWidget* menu);
void SetPopupMenuHints(PopupMenuHints hints);

// How the application makes sure that Qt's platform will start (Qt ends the
// process when it cannot): by opening the display once first, or not at all
// because the caller has the display open already and Qt will run on it.
enum class DisplayCheck { TryToOpen, AlreadyOpen };

// The GUI process.  Must exist before any form.  Without a display ok() is
// false and error() says why in one line: DISPLAY not set, or (TryToOpen)
// the display cannot be opened.
class Application {
public:
    Application(int& argc, char** argv, DisplayCheck check = DisplayCheck::TryToOpen);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    bool ok() const;
    const std::string& error() const;
    bool OnX11() const;               // the xcb platform
    std::string DisplayName() const;  // ":0" and the like; empty off X11
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Runs the message loop until the last form has closed.  Returns the exit code.
int RunMessageLoop();

// Runs done from the message loop once the form's first frame is on the
// screen (its first paint drawn), or withinMs after this call when no paint
// has come by then (a form never shown): work that need not hold up what
// the user sees first.  Never before the loop runs; once.
void AfterFirstPaint(Form& form, std::function<void()> done, int withinMs = 200);

// The length of a text as the fields count it: in UTF-16 units, so that a
// character outside the Basic Multilingual Plane counts two.
int Len(const std::string& utf8);
int Len(const rt::SecretText& utf8);

}  // namespace forms
