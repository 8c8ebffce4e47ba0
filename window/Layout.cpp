// The lock window's layout and menu, as data, and the wiring of its events.
#include <array>

#include "system/GlobalSystem.h"
#include "window/FieldNames.h"
#include "window/frmBrask.h"

const char* const MakerWebAddress = "http://www.example.com/brask/";
const char* const MakerEmailAddress = "brask@example.com";
const char* const MakerCopyright = "Copyright (C) 2026 Tessarine. Brask version 1.0. All rights reserved.";

namespace {

using forms::Label;
using forms::SystemColour;

enum class Kind { Label, TextBox, Button, Frame, Picture };

constexpr forms::OleColor ButtonFace = SystemColour(forms::COLOR_BTNFACE);
constexpr forms::OleColor ButtonText = SystemColour(forms::COLOR_BTNTEXT);
constexpr forms::OleColor InfoBack = SystemColour(forms::COLOR_INFOBK);
constexpr forms::OleColor InactiveCaption = SystemColour(forms::COLOR_INACTIVECAPTION);
constexpr forms::OleColor LightBlue = 0x00FFC0C0;   // RGB(192, 192, 255)
constexpr forms::OleColor None = 0xFFFFFFFF;

struct ControlRow {
    Kind kind;
    const char* name;
    const char* parent;   // nullptr: the client area
    int left, top, width, height;
    const char* text;     // nullptr: filled in from the maker's texts
    int tabIndex;
    bool visible;
    char16_t passwordChar;
    Label::Align align;
    bool autoSize;
    bool wordWrap;
    forms::OleColor foreColor;
    forms::OleColor backColor;
};

constexpr auto L = Label::Align::Left;
constexpr auto C = Label::Align::Center;

// Positions and sizes in twips, relative to the parent's client area.
const std::array<ControlRow, 18> Controls{{
    {Kind::Label, "Label1", nullptr, 625, 120, 3210, 240, "Enter Password To Unlock System", 9, true, 0, C, true, false, ButtonText, ButtonFace},
    {Kind::TextBox, "txtPassword", nullptr, 80, 480, 3220, 375, "Old Password", 0, true, u'*', L, false, false, None, None},
    {Kind::Button, "cmdUnlock", nullptr, 3400, 480, 975, 375, "&Unlock", 1, true, 0, L, false, false, None, None},
    {Kind::Button, "cmdLock", nullptr, 80, 960, 1095, 375, "&Lock System", 2, true, 0, L, false, false, None, None},
    {Kind::Button, "cmdChangePass", nullptr, 1260, 960, 975, 375, "&Password", 3, true, 0, L, false, false, None, None},
    {Kind::Button, "cmdSendToSystemTray", nullptr, 2320, 960, 975, 375, "Goto &Tray", 4, true, 0, L, false, false, None, None},
    {Kind::Button, "cmdExit", nullptr, 3400, 960, 975, 375, "E&xit", 5, true, 0, L, false, false, None, None},
    {Kind::TextBox, "txtConfirmPassword", nullptr, 80, 960, 3220, 375, "New Password", 6, false, 0, L, false, false, None, None},
    {Kind::TextBox, "ConfirmPass2", nullptr, 80, 1440, 3220, 375, "Confirm Password", 7, true, u'*', L, false, false, None, None},
    {Kind::TextBox, "txtHint", nullptr, 80, 1920, 3220, 375, "Hint", 8, true, 0, L, false, false, None, None},
    {Kind::Frame, "fraAbout", nullptr, 0, -80, 4455, 2440, "", 10, false, 0, L, false, false, None, InfoBack},
    {Kind::Label, "Label2", "fraAbout", 787, 200, 2880, 375, "This Product Was Created For You By Tessarine.", 11, true, 0, C, false, true, InactiveCaption, InfoBack},
    {Kind::Label, "Label3(2)", "fraAbout", 600, 705, 3255, 435, "Any questions, comments  or problems with this software.", 16, true, 0, C, false, true, ButtonText, InfoBack},
    {Kind::Label, "Label3(0)", "fraAbout", 480, 1150, 1050, 195, "E-Mail  Me  At:", 12, true, 0, C, true, false, ButtonText, InfoBack},
    {Kind::Label, "lblUrl", "fraAbout", 1650, 1150, 2430, 195, nullptr, 13, true, 0, C, true, false, InactiveCaption, InfoBack},
    {Kind::Button, "cmdOk", "fraAbout", 1680, 1440, 1095, 375, "&Ok", 14, true, 0, L, false, false, None, LightBlue},
    {Kind::Label, "Label3(1)", "fraAbout", 487, 1920, 3480, 435, nullptr, 15, true, 0, C, false, true, ButtonText, InfoBack},
    {Kind::Picture, "picTray", "fraAbout", 120, 2040, 375, 375, "", 17, false, 0, L, false, false, None, None},
}};

// The status label's font; every other control keeps the window's default.
const forms::Font StatusFont{"MS Sans Serif", 9.75, true, false, false};

struct MenuRow {
    int level;
    const char* name;
    const char* caption;   // nullptr: a separator line
    bool enabled;
};

const std::array<MenuRow, 13> MenuEntries{{
    {1, "mnuAbout", "&About ", true},
    {1, "mnuSpace", nullptr, true},
    {1, "mnuShowBrask", "&Show Brask", true},
    {1, "mnuLockSystem", "&Lock System", true},
    {1, "mnuChangePassword", "Change &Password", true},
    {1, "mnuOptions", "&Options", true},
    {2, "mnuRunAtStartUp", "Run At Start Up", false},
    {2, "mnuOptChangeColor", "Change &Color", false},
    {2, "mnuOptChangeMsg", "Change &Messages", false},
    {2, "mnuOptLockTime", "Set &Time To Lock", false},
    {2, "mnuOptHotKey", "Set &Quick Access", false},
    {1, "munSpace2", nullptr, true},
    {1, "mnuExit", "E&xit", true},
}};

constexpr int ClientWidth = 4455;
constexpr int ClientHeight = 2325;

}  // namespace

frmBrask::frmBrask() : form_(std::make_unique<forms::Form>("frmBrask", ClientWidth, ClientHeight)) {
    BuildLayout();
    WireHandlers();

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

frmBrask::~frmBrask() {
    GlobalSystem::View() = GlobalSystem::WindowView{};
}

void frmBrask::BuildLayout() {
    forms::Form& f = *form_;
    f.SetBackColor(ButtonFace);
    f.SetIcon(forms::Picture::FromIconResources({":/brask/brask32.xpm", ":/brask/brask16.xpm"}));

    for (const ControlRow& c : Controls) {
        auto* parent = c.parent ? dynamic_cast<forms::Frame*>(f.FindControl(c.parent)) : nullptr;
        std::string text = c.text ? c.text : "";
        if (!c.text) text = std::string(c.name) == "lblUrl" ? MakerEmailAddress : MakerCopyright;
        forms::Control* made = nullptr;
        switch (c.kind) {
        case Kind::Label: {
            const bool status = std::string(c.name) == "Label1";
            auto* label = f.AddLabel(c.name, parent, c.left, c.top, c.width, c.height, text, c.tabIndex, c.align,
                                     c.autoSize, c.wordWrap, status ? &StatusFont : nullptr);
            label->SetForeColor(c.foreColor);
            label->SetBackColor(c.backColor);
            made = label;
            break;
        }
        case Kind::TextBox: {
            auto* box = f.AddTextBox(c.name, parent, c.left, c.top, c.width, c.height, text, c.tabIndex);
            box->SetPasswordChar(c.passwordChar);
            // The fields that start masked keep the input method off for good,
            // also while their prompt shows in clear.
            if (c.passwordChar) box->SetIMEMode(forms::vbIMEModeDisable);
            made = box;
            break;
        }
        case Kind::Button: {
            auto* button = f.AddCommandButton(c.name, parent, c.left, c.top, c.width, c.height, text, c.tabIndex);
            if (c.backColor != None) button->SetBackColor(c.backColor);
            made = button;
            break;
        }
        case Kind::Frame: {
            auto* frame = f.AddFrame(c.name, parent, c.left, c.top, c.width, c.height, c.tabIndex);
            frame->SetBackColor(c.backColor);
            made = frame;
            break;
        }
        case Kind::Picture:
            made = f.AddPictureBox(c.name, parent, c.left, c.top, c.width, c.height, c.tabIndex);
            break;
        }
        made->SetVisible(c.visible);
    }

    auto control = [&f](const char* name) { return f.FindControl(name); };
    Label1 = dynamic_cast<forms::Label*>(control("Label1"));
    txtPassword = dynamic_cast<forms::TextBox*>(control("txtPassword"));
    cmdUnlock = dynamic_cast<forms::CommandButton*>(control("cmdUnlock"));
    cmdLock = dynamic_cast<forms::CommandButton*>(control("cmdLock"));
    cmdChangePass = dynamic_cast<forms::CommandButton*>(control("cmdChangePass"));
    cmdSendToSystemTray = dynamic_cast<forms::CommandButton*>(control("cmdSendToSystemTray"));
    cmdExit = dynamic_cast<forms::CommandButton*>(control("cmdExit"));
    txtConfirmPassword = dynamic_cast<forms::TextBox*>(control("txtConfirmPassword"));
    ConfirmPass2 = dynamic_cast<forms::TextBox*>(control("ConfirmPass2"));
    txtHint = dynamic_cast<forms::TextBox*>(control("txtHint"));
    fraAbout = dynamic_cast<forms::Frame*>(control("fraAbout"));
    Label2 = dynamic_cast<forms::Label*>(control("Label2"));
    Label3 = {dynamic_cast<forms::Label*>(control("Label3(0)")), dynamic_cast<forms::Label*>(control("Label3(1)")),
              dynamic_cast<forms::Label*>(control("Label3(2)"))};
    lblUrl = dynamic_cast<forms::Label*>(control("lblUrl"));
    cmdOk = dynamic_cast<forms::CommandButton*>(control("cmdOk"));
    picTray = dynamic_cast<forms::PictureBox*>(control("picTray"));

    txtPassword->SetAccessibleName(FieldName::Password);
    txtConfirmPassword->SetAccessibleName(FieldName::NewPassword);
    ConfirmPass2->SetAccessibleName(FieldName::ConfirmPassword);
    txtHint->SetAccessibleName(FieldName::Hint);

    // The Ok button of the About panel carries the hand cursor.
    cmdOk->SetMouseIcon(forms::Picture::FromCursorResource(":/brask/hand.xpm", 12, 9));
    cmdOk->SetMousePointer(forms::vbCustom);

    // The menu: its own text is never shown; its entries are the tray popup.
    mnuBrask = f.AddMenu(std::make_unique<forms::Menu>("mnuBrask", "&Lock System"));
    forms::Menu* submenu = nullptr;
    for (const MenuRow& m : MenuEntries) {
        forms::Menu* parent = m.level == 1 ? mnuBrask : submenu;
        auto entry = m.caption ? std::make_unique<forms::Menu>(m.name, m.caption, m.enabled)
                               : forms::Menu::Separator(m.name);
        forms::Menu* added = parent->Add(std::move(entry));
        if (m.level == 1) submenu = added;
    }
    mnuAbout = mnuBrask->Find("mnuAbout");
    mnuShowBrask = mnuBrask->Find("mnuShowBrask");
    mnuLockSystem = mnuBrask->Find("mnuLockSystem");
    mnuChangePassword = mnuBrask->Find("mnuChangePassword");
    mnuOptions = mnuBrask->Find("mnuOptions");
    mnuExit = mnuBrask->Find("mnuExit");
}

void frmBrask::WireHandlers() {
    form_->KeyDown = [this](int keyCode, int shift) { Form_KeyDown(keyCode, shift); };
    cmdUnlock->Click = [this] { cmdUnlock_Click(); };
    cmdExit->Click = [this] { cmdExit_Click(); };
    cmdLock->Click = [this] { cmdLock_Click(); };
    cmdChangePass->Click = [this] { cmdChangePass_Click(); };
    cmdSendToSystemTray->Click = [this] { cmdSendToSystemTray_Click(); };
    txtPassword->GotFocus = [this] { txtPassword_GotFocus(); };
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
    mnuAbout->Click = [this] { mnuAbout_Click(); };
    mnuShowBrask->Click = [this] { mnuShowBrask_Click(); };
    mnuLockSystem->Click = [this] { mnuLockSystem_Click(); };
    mnuChangePassword->Click = [this] { mnuChangePassword_Click(); };
    mnuExit->Click = [this] { mnuExit_Click(); };
}
