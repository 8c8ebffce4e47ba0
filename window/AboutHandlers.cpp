// The About panel.
#include "system/GlobalSystem.h"
#include "system/StatusTexts.h"
#include "window/frmBrask.h"

using namespace GlobalSystem;

// Lays the About panel over the lock window and grows the form to 2750; cmdOk_Click hides the form
// before it removes the panel and returns to 1800, so the change back is not seen.
void frmBrask::mnuAbout_Click() {
    fraAbout->SetVisible(true);
    fraAbout->ZOrderTop();
    Form().SetIcon(forms::Picture());
    lblUrl->SetFontUnderline(true);
    lblUrl->SetForeColor(StatusColour::Red);
    lblUrl->SetMouseIcon(cmdOk->MouseIcon());
    lblUrl->SetMousePointer(forms::vbCustom);
    Form().Show();
    Form().SetHeight(2750);
}

void frmBrask::cmdOk_Click() {
    Form().Hide();
    SendToTray();
    fraAbout->SetVisible(false);
    Form().SetHeight(1800);
}

void frmBrask::cmdOk_MouseMove(int /*Button*/, int /*Shift*/, int /*X*/, int /*Y*/) {
    // Replaces the custom pointer that BuildLayout gave the button; its mouse icon stays set.
    cmdOk->SetMousePointer(forms::vbDefault);
}

void frmBrask::lblUrl_Click() { ShellOpen(MakerWebAddress); }
