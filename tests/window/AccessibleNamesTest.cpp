// What a screen reader hears: each field named for what it is for in the
// mode the window is in, and the window a frame with its title.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

#include "support/BraskFixture.h"

using namespace testsupport;

namespace {

class AccessibleNames : public BraskFixture {
protected:
    static std::string NameOf(forms::Control* c) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(c->widget());
        return i ? i->text(QAccessible::Name).toStdString() : "(none)";
    }
    // The names of the password field, the new one, the confirmation and the hint.
    std::vector<std::string> FieldNames() {
        frmBrask& w = W();
        return {NameOf(w.txtPassword), NameOf(w.txtConfirmPassword), NameOf(w.ConfirmPass2), NameOf(w.txtHint)};
    }
};

const std::vector<std::string> kNormal{"Password", "New password", "Confirm password", "Hint"};
const std::vector<std::string> kSetting{"Old password", "New password", "Confirm password", "Hint"};

TEST_F(AccessibleNames, FieldsAreNamedForTheMode) {
    Start();  // no file: the first password
    EXPECT_EQ(FieldNames(), kSetting) << "first password";
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(W().Form().widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Brask");

    WritePasswordFile("Secret", "h");
    Restart();
    EXPECT_EQ(FieldNames(), kNormal) << "locked";
    Type("Secret");
    Click(W().cmdUnlock);
    EXPECT_EQ(FieldNames(), kNormal) << "unlocked";
    Click(W().cmdChangePass);
    EXPECT_EQ(FieldNames(), kSetting) << "changing the password";
    Click(W().cmdExit);  // Cancel
    EXPECT_EQ(FieldNames(), kNormal) << "after Cancel";

    Type("Secret");
    Click(W().cmdUnlock);
    Click(W().cmdChangePass);
    Type("Secret");
    TabTo(W().txtConfirmPassword);
    Type("new1");
    TabTo(W().ConfirmPass2);
    Type("new1");
    Click(W().cmdUnlock);  // Ok: saved
    ASSERT_EQ(GlobalSystem::CurrentPassword, "new1");
    EXPECT_EQ(FieldNames(), kNormal) << "after a new password was saved";
}

}  // namespace
