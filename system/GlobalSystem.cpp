// The shared state of the program and the text-selection helper.
#include "system/GlobalSystem.h"

namespace GlobalSystem {

rt::SecretText CurrentPassword;
std::string PasswordHint;
Flag FirstRun = False;
Flag KeepUnlocked = False;
Flag ShowHint = False;

WindowView& View() {
    static WindowView view;
    return view;
}

void ResetSharedState() {
    CurrentPassword.Clear();
    PasswordHint.clear();
    FirstRun = False;
    KeepUnlocked = False;
    ShowHint = False;
    TrayIconData = win32::NOTIFYICONDATAA{};
}

void SelectAllText() {
    // Selects the whole text of the focused field; a focused button (or no
    // focus at all) has no selection, and that is no error.
    forms::Form* form = View().frmBrask;
    if (!form) return;
    auto* field = dynamic_cast<forms::TextBox*>(form->ActiveControl());
    if (!field) return;
    field->SetSelStart(0);
    field->SetSelLength(forms::Len(field->PrivateText()));
}

}  // namespace GlobalSystem
