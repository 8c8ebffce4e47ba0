// The lock window's layout and menu, as data, and the wiring of its events.
#include <array>
#include <variant>

#include "system/GlobalSystem.h"
#include "window/FieldNames.h"
#include "window/frmBrask.h"

// Builds the lock window from two constant tables, one with a row for each control and one with a
// row for each menu entry. The constructor runs BuildLayout first, which walks both tables,
// creates the objects and stores their pointers in the frmBrask members that the rows name.
// WireHandlers then attaches the event lambdas through those members, so it has to come second.
// Last, the constructor copies some of the pointers into the shared GlobalSystem::View(), and the
// destructor empties that view again.
const char* const MakerWebAddress = "http://www.example.com/brask/";
const char* const MakerEmailAddress = "brask@example.com";
const char* const MakerCopyright = "Copyright (C) 2026 Tessarine. Brask version 1.0. All rights reserved.";

namespace {

using forms::Label;
using forms::SystemColour;

constexpr forms::OleColor ButtonFace = SystemColour(forms::COLOR_BTNFACE);
constexpr forms::OleColor ButtonText = SystemColour(forms::COLOR_BTNTEXT);
constexpr forms::OleColor InfoBack = SystemColour(forms::COLOR_INFOBK);
constexpr forms::OleColor InactiveCaption = SystemColour(forms::COLOR_INACTIVECAPTION);
// An OleColor keeps red in its lowest byte, then green, then blue: 0x00FFC0C0 has red 0xC0 = 192,
// green 0xC0 = 192 and blue 0xFF = 255.
constexpr forms::OleColor LightBlue = 0x00FFC0C0;  // RGB(192, 192, 255)
// A marker that is compared, not painted: the Add functions below make no colour call when a row
// holds it.
constexpr forms::OleColor None = 0xFFFFFFFF;       // the control's own colour

// The status label's font; every other control keeps the window's default.
const forms::Font StatusFont{.name = "MS Sans Serif", .size = 9.75, .italic = true};

// Where a control is kept in the window: the member it is built into, whose
// type says what kind of control it is.
template <class C>
using Member = C* frmBrask::*;
// A single element of Label3 has no pointer to member of its own, so the row carries the index and
// BuildLayout looks the element up.
struct Label3Element {
    int index;
};
using ControlSlot = std::variant<Member<forms::Label>, Label3Element, Member<forms::TextBox>,
                                 Member<forms::CommandButton>, Member<forms::Frame>, Member<forms::PictureBox>>;

// The rows use designated initializers, which must follow the order of declaration, so moving a
// field here means reordering the rows as well. A field left out of a row takes its default; left,
// top, width, height and tabIndex have none written and would silently become 0.
struct ControlRow {
    const char* name;
    ControlSlot slot;
    Member<forms::Frame> parent = nullptr;  // nullptr: the client area
    int left, top, width, height;           // twips, relative to the parent's client area
    const char* text = "";
    int tabIndex;
    bool visible = true;
    // Fields
    char16_t passwordChar = 0;
    // With this default AddTextBox makes no SetIMEMode call at all.
    int imeMode = forms::vbIMEModeNoControl;
    // nullptr: no accessible name is set when the field is built.
    const char* accessibleName = nullptr;
    // Labels
    Label::Align align = Label::Align::Left;
    bool autoSize = false;
    bool wordWrap = false;
    const forms::Font* font = nullptr;  // nullptr: the window's default
    forms::OleColor foreColor = None;
    forms::OleColor backColor = None;
};

constexpr auto Centre = Label::Align::Center;
// The fields that start masked keep the input method off for good, also
// while their prompt shows in clear.
constexpr int NoInputMethod = forms::vbIMEModeDisable;

// BuildLayout creates the rows from first to last and finds a parent through the frame's member,
// so fraAbout must stand before the rows that name it as parent. The array size has to match the
// rows: one row too few leaves an empty row at the end, whose slot is a null pointer to member.
// txtConfirmPassword starts hidden because it shares its place with three buttons: it spans 80 to
// 3300 at top 960, where cmdLock, cmdChangePass and cmdSendToSystemTray fill 80 to 3295.
const std::array<ControlRow, 18> Controls{{
    {.name = "Label1",
     .slot = &frmBrask::Label1,
     .left = 625,
     .top = 120,
     .width = 3210,
     .height = 240,
     .text = "Enter Password To Unlock System",
     .tabIndex = 9,
     .align = Centre,
     .autoSize = true,
     .font = &StatusFont,
     .foreColor = ButtonText,
     .backColor = ButtonFace},
    {.name = "txtPassword",
     .slot = &frmBrask::txtPassword,
     .left = 80,
     .top = 480,
     .width = 3220,
     .height = 375,
     .text = "Old Password",
     .tabIndex = 0,
     .passwordChar = u'*',
     .imeMode = NoInputMethod,
     .accessibleName = FieldName::Password},
    {.name = "cmdUnlock",
     .slot = &frmBrask::cmdUnlock,
     .left = 3400,
     .top = 480,
     .width = 975,
     .height = 375,
     .text = "&Unlock",
     .tabIndex = 1},
    {.name = "cmdLock",
     .slot = &frmBrask::cmdLock,
     .left = 80,
     .top = 960,
     .width = 1095,
     .height = 375,
     .text = "&Lock System",
     .tabIndex = 2},
    {.name = "cmdChangePass",
     .slot = &frmBrask::cmdChangePass,
     .left = 1260,
     .top = 960,
     .width = 975,
     .height = 375,
     .text = "&Password",
     .tabIndex = 3},
    {.name = "cmdSendToSystemTray",
     .slot = &frmBrask::cmdSendToSystemTray,
     .left = 2320,
     .top = 960,
     .width = 975,
     .height = 375,
     .text = "Goto &Tray",
     .tabIndex = 4},
    {.name = "cmdExit",
     .slot = &frmBrask::cmdExit,
     .left = 3400,
     .top = 960,
     .width = 975,
     .height = 375,
     .text = "E&xit",
     .tabIndex = 5},
    {.name = "txtConfirmPassword",
     .slot = &frmBrask::txtConfirmPassword,
     .left = 80,
     .top = 960,
     .width = 3220,
     .height = 375,
     .text = "New Password",
     .tabIndex = 6,
     .visible = false,
     .accessibleName = FieldName::NewPassword},
    {.name = "ConfirmPass2",
     .slot = &frmBrask::ConfirmPass2,
     .left = 80,
     .top = 1440,
     .width = 3220,
     .height = 375,
     .text = "Confirm Password",
     .tabIndex = 7,
     .passwordChar = u'*',
     .imeMode = NoInputMethod,
     .accessibleName = FieldName::ConfirmPassword},
    {.name = "txtHint",
     .slot = &frmBrask::txtHint,
     .left = 80,
     .top = 1920,
     .width = 3220,
     .height = 375,
     .text = "Hint",
     .tabIndex = 8,
     .accessibleName = FieldName::Hint},
    {.name = "fraAbout",
     .slot = &frmBrask::fraAbout,
     .left = 0,
     .top = -80,
     .width = 4455,
     .height = 2440,
     .tabIndex = 10,
     .visible = false,
     .backColor = InfoBack},
    {.name = "Label2",
     .slot = &frmBrask::Label2,
     .parent = &frmBrask::fraAbout,
     .left = 787,
     .top = 200,
     .width = 2880,
     .height = 375,
     .text = "This Product Was Created For You By Tessarine.",
     .tabIndex = 11,
     .align = Centre,
     .wordWrap = true,
     .foreColor = InactiveCaption,
     .backColor = InfoBack},
    {.name = "Label3(2)",
     .slot = Label3Element{2},
     .parent = &frmBrask::fraAbout,
     .left = 600,
     .top = 705,
     .width = 3255,
     .height = 435,
     .text = "Any questions, comments  or problems with this software.",
     .tabIndex = 16,
     .align = Centre,
     .wordWrap = true,
     .foreColor = ButtonText,
     .backColor = InfoBack},
    {.name = "Label3(0)",
     .slot = Label3Element{0},
     .parent = &frmBrask::fraAbout,
     .left = 480,
     .top = 1150,
     .width = 1050,
     .height = 195,
     .text = "E-Mail  Me  At:",
     .tabIndex = 12,
     .align = Centre,
     .autoSize = true,
     .foreColor = ButtonText,
     .backColor = InfoBack},
    {.name = "lblUrl",
     .slot = &frmBrask::lblUrl,
     .parent = &frmBrask::fraAbout,
     .left = 1650,
     .top = 1150,
     .width = 2430,
     .height = 195,
     .text = MakerEmailAddress,
     .tabIndex = 13,
     .align = Centre,
     .autoSize = true,
     .foreColor = InactiveCaption,
     .backColor = InfoBack},
    {.name = "cmdOk",
     .slot = &frmBrask::cmdOk,
     .parent = &frmBrask::fraAbout,
     .left = 1680,
     .top = 1440,
     .width = 1095,
     .height = 375,
     .text = "&Ok",
     .tabIndex = 14,
     .backColor = LightBlue},
    {.name = "Label3(1)",
     .slot = Label3Element{1},
     .parent = &frmBrask::fraAbout,
     .left = 487,
     .top = 1920,
     .width = 3480,
     .height = 435,
     .text = MakerCopyright,
     .tabIndex = 15,
     .align = Centre,
     .wordWrap = true,
     .foreColor = ButtonText,
     .backColor = InfoBack},
    {.name = "picTray",
     .slot = &frmBrask::picTray,
     .parent = &frmBrask::fraAbout,
     .left = 120,
     .top = 2040,
     .width = 375,
     .height = 375,
     .tabIndex = 17,
     .visible = false},
}};

struct MenuRow {
    int level;  // 1: an entry of the popup, 2: of the submenu above it
    const char* name;
    const char* caption;  // nullptr: a separator line
    bool enabled = true;
    Member<forms::Menu> slot = nullptr;  // the member that keeps it, if any
};

// The order of the rows is the structure of the menu: a level 2 row belongs to the nearest level 1
// row above it, so the five rows after mnuOptions form its submenu. The first row must be level 1,
// since no submenu parent exists before it.
const std::array<MenuRow, 13> MenuEntries{{
    {.level = 1, .name = "mnuAbout", .caption = "&About ", .slot = &frmBrask::mnuAbout},
    {.level = 1, .name = "mnuSpace", .caption = nullptr},
    {.level = 1, .name = "mnuShowBrask", .caption = "&Show Brask", .slot = &frmBrask::mnuShowBrask},
    {.level = 1, .name = "mnuLockSystem", .caption = "&Lock System", .slot = &frmBrask::mnuLockSystem},
    {.level = 1, .name = "mnuChangePassword", .caption = "Change &Password", .slot = &frmBrask::mnuChangePassword},
    {.level = 1, .name = "mnuOptions", .caption = "&Options", .slot = &frmBrask::mnuOptions},
    {.level = 2, .name = "mnuRunAtStartUp", .caption = "Run At Start Up", .enabled = false},
    {.level = 2, .name = "mnuOptChangeColor", .caption = "Change &Color", .enabled = false},
    {.level = 2, .name = "mnuOptChangeMsg", .caption = "Change &Messages", .enabled = false},
    {.level = 2, .name = "mnuOptLockTime", .caption = "Set &Time To Lock", .enabled = false},
    {.level = 2, .name = "mnuOptHotKey", .caption = "Set &Quick Access", .enabled = false},
    {.level = 1, .name = "munSpace2", .caption = nullptr},
    {.level = 1, .name = "mnuExit", .caption = "E&xit", .slot = &frmBrask::mnuExit},
}};

// The rightmost buttons end at 3400 + 975 = 4375, which leaves the same margin of 80 as on the
// left. fraAbout is exactly this wide, so the panel covers the controls from edge to edge; it runs
// from -80 to 2360 and so reaches past ClientHeight too.
constexpr int ClientWidth = 4455;
constexpr int ClientHeight = 2325;

// Merges several lambdas into one object by inheriting from each and bringing in their call
// operators, so that std::visit can choose among them by the type held in the variant.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base classes from the lambdas in the braces, whose types have no names that could be
// written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The font pointer is passed on as it is, null included; only the colours are left out when the
// row has none.
forms::Label* AddLabel(forms::Form& f, const ControlRow& c, forms::Frame* parent) {
    forms::Label* label = f.AddLabel(c.name, parent, c.left, c.top, c.width, c.height, c.text, c.tabIndex, c.align,
                                     c.autoSize, c.wordWrap, c.font);
    if (c.foreColor != None) label->SetForeColor(c.foreColor);
    if (c.backColor != None) label->SetBackColor(c.backColor);
    return label;
}

forms::TextBox* AddTextBox(forms::Form& f, const ControlRow& c, forms::Frame* parent) {
    forms::TextBox* box = f.AddTextBox(c.name, parent, c.left, c.top, c.width, c.height, c.text, c.tabIndex);
    // Set for each field, also when it is 0, which shows the text in clear. That is how
    // txtConfirmPassword and txtHint start, so their prompts can be read.
    box->SetPasswordChar(c.passwordChar);
    // Reached by txtPassword and ConfirmPass2 only, the two rows that ask for NoInputMethod.
    if (c.imeMode != forms::vbIMEModeNoControl) box->SetIMEMode(c.imeMode);
    if (c.accessibleName) box->SetAccessibleName(c.accessibleName);
    return box;
}

forms::CommandButton* AddButton(forms::Form& f, const ControlRow& c, forms::Frame* parent) {
    forms::CommandButton* button =
        f.AddCommandButton(c.name, parent, c.left, c.top, c.width, c.height, c.text, c.tabIndex);
    if (c.backColor != None) button->SetBackColor(c.backColor);
    return button;
}

// The row's text is not used for a frame, so a caption written there would have no effect.
forms::Frame* AddFrame(forms::Form& f, const ControlRow& c, forms::Frame* parent) {
    forms::Frame* frame = f.AddFrame(c.name, parent, c.left, c.top, c.width, c.height, c.tabIndex);
    if (c.backColor != None) frame->SetBackColor(c.backColor);
    return frame;
}

// Passes on only the name, the place and the tab index; text or colours in a picture box row would
// be ignored.
forms::PictureBox* AddPictureBox(forms::Form& f, const ControlRow& c, forms::Frame* parent) {
    return f.AddPictureBox(c.name, parent, c.left, c.top, c.width, c.height, c.tabIndex);
}

}  // namespace

frmBrask::frmBrask() : form_(std::make_unique<forms::Form>("frmBrask", ClientWidth, ClientHeight)) {
    BuildLayout();
    WireHandlers();

    // Filled only after BuildLayout, when the members point to real controls. These are plain
    // copies: a control that is replaced later has to be entered here again.
    GlobalSystem::WindowView& view = GlobalSystem::View();
    view.frmBrask = form_.get();
    view.Label1 = Label1;
    view.cmdExit = cmdExit;
    view.cmdChangePass = cmdChangePass;
    view.cmdSendToSystemTray = cmdSendToSystemTray;
    view.cmdLock = cmdLock;
    view.txtPassword = txtPassword;
    view.txtConfirmPassword = txtConfirmPassword;
    view.txtHint = txtHint;
    view.picTray = picTray;
}

// The body runs before form_ is destroyed, so the shared view lets go of its pointers while the
// form still exists.
frmBrask::~frmBrask() { GlobalSystem::View() = GlobalSystem::WindowView{}; }

void frmBrask::BuildLayout() {
    forms::Form& f = *form_;
    f.SetBackColor(ButtonFace);
    f.SetIcon(forms::Picture::FromIconResources({":/brask/brask32.xpm", ":/brask/brask16.xpm"}));

    for (const ControlRow& c : Controls) {
        // A null pointer to member tests as false and stands for the client area. Otherwise the
        // frame is read from the window, where an earlier row must have put it.
        forms::Frame* parent = c.parent ? this->*c.parent : nullptr;
        // The type in the slot decides both which Add function runs and which kind of member
        // receives the result. Each lambda states forms::Control* as its return type because
        // std::visit needs the same type from all of them.
        forms::Control* made = std::visit(
            Overloaded{
                [&](Member<forms::Label> m) -> forms::Control* { return this->*m = AddLabel(f, c, parent); },
                [&](Label3Element e) -> forms::Control* { return Label3.at(e.index) = AddLabel(f, c, parent); },
                [&](Member<forms::TextBox> m) -> forms::Control* { return this->*m = AddTextBox(f, c, parent); },
                [&](Member<forms::CommandButton> m) -> forms::Control* { return this->*m = AddButton(f, c, parent); },
                [&](Member<forms::Frame> m) -> forms::Control* { return this->*m = AddFrame(f, c, parent); },
                [&](Member<forms::PictureBox> m) -> forms::Control* { return this->*m = AddPictureBox(f, c, parent); },
            },
            c.slot);
        // Done here once for all kinds of control, so the Add functions need not deal with the
        // row's visible field.
        made->SetVisible(c.visible);
    }

    // The Ok button of the About panel carries the hand cursor.
    cmdOk->SetMouseIcon(forms::Picture::FromCursorResource(":/brask/hand.xpm", 12, 9));
    // cmdOk_MouseMove later switches the pointer back to the default, but the picture stays with
    // the button, and mnuAbout_Click copies it from there to lblUrl.
    cmdOk->SetMousePointer(forms::vbCustom);

    // The menu: its own text is never shown; its entries are the tray popup.
    mnuBrask = f.AddMenu(std::make_unique<forms::Menu>("mnuBrask", "&Lock System"));
    // The latest level 1 entry, under which level 2 rows are hung.
    forms::Menu* submenu = nullptr;
    for (const MenuRow& m : MenuEntries) {
        forms::Menu* parent = m.level == 1 ? mnuBrask : submenu;
        auto entry =
            m.caption ? std::make_unique<forms::Menu>(m.name, m.caption, m.enabled) : forms::Menu::Separator(m.name);
        // Ownership moves into the parent menu here and entry is empty afterwards, so the steps
        // below use the pointer that Add returns.
        forms::Menu* added = parent->Add(std::move(entry));
        // Each level 1 entry takes over, separators included: mnuOptions holds this place for its
        // five rows, then munSpace2 replaces it.
        if (m.level == 1) submenu = added;
        if (m.slot) this->*m.slot = added;
    }
}

// The lambdas capture this, so the window object must stay at its address while its form can raise
// events. The members are used without a null check: a control or menu entry wired here needs a
// row with its slot in the tables above.
void frmBrask::WireHandlers() {
    // Form_Load turns key preview on, so the form gets keys typed while a field has the focus;
    // Escape depends on that.
    form_->KeyDown = [this](int keyCode, int shift) { Form_KeyDown(keyCode, shift); };
    cmdUnlock->Click = [this] { cmdUnlock_Click(); };
    cmdExit->Click = [this] { cmdExit_Click(); };
    cmdLock->Click = [this] { cmdLock_Click(); };
    cmdChangePass->Click = [this] { cmdChangePass_Click(); };
    cmdSendToSystemTray->Click = [this] { cmdSendToSystemTray_Click(); };
    txtPassword->GotFocus = [this] { txtPassword_GotFocus(); };
    // The key code is taken and handed on by reference, so that a change made by the handler would
    // reach the caller.
    txtPassword->KeyPress = [this](int& keyAscii) { txtPassword_KeyPress(keyAscii); };
    txtPassword->KeyUp = [this](int keyCode, int shift) { txtPassword_KeyUp(keyCode, shift); };
    txtConfirmPassword->GotFocus = [this] { txtConfirmPassword_GotFocus(); };
    txtConfirmPassword->KeyPress = [this](int& keyAscii) { txtConfirmPassword_KeyPress(keyAscii); };
    ConfirmPass2->GotFocus = [this] { ConfirmPass2_GotFocus(); };
    ConfirmPass2->KeyPress = [this](int& keyAscii) { ConfirmPass2_KeyPress(keyAscii); };
    txtHint->GotFocus = [this] { txtHint_GotFocus(); };
    cmdOk->Click = [this] { cmdOk_Click(); };
    cmdOk->MouseMove = [this](int button, int shift, int x, int y) { cmdOk_MouseMove(button, shift, x, y); };
    lblUrl->Click = [this] { lblUrl_Click(); };
    picTray->MouseMove = [this](int button, int shift, int x, int y) { picTray_MouseMove(button, shift, x, y); };
    // mnuOptions gets no handler, as it only opens its submenu, and the entries in that submenu
    // are disabled and have no member.
    mnuAbout->Click = [this] { mnuAbout_Click(); };
    mnuShowBrask->Click = [this] { mnuShowBrask_Click(); };
    mnuLockSystem->Click = [this] { mnuLockSystem_Click(); };
    mnuChangePassword->Click = [this] { mnuChangePassword_Click(); };
    mnuExit->Click = [this] { mnuExit_Click(); };
}
