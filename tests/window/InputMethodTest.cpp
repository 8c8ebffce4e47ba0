// The input method on the window's fields: off for good on the two password
// fields, whatever their masking; left to the system on the fields that show
// their text in clear.
#include <gtest/gtest.h>

#include <QWidget>

#include "support/BraskFixture.h"

using namespace testsupport;

namespace {

class InputMethod : public BraskFixture {};

bool On(forms::TextBox* t) { return t->widget()->testAttribute(Qt::WA_InputMethodEnabled); }

TEST_F(InputMethod, StaysOffOnThePasswordFieldsWhileTheirPromptsShowInClear) {
    WritePasswordFile("Secret", "the hint");
    Start();
    frmBrask& w = W();
    EXPECT_FALSE(On(w.txtPassword));
    EXPECT_FALSE(On(w.ConfirmPass2));

    Type("Secret");
    Click(w.cmdUnlock);
    Click(w.cmdChangePass);  // every prompt in clear, the masks cleared
    ASSERT_EQ(w.txtPassword->PasswordChar(), 0);
    ASSERT_EQ(w.ConfirmPass2->PasswordChar(), 0);
    EXPECT_FALSE(On(w.txtPassword));
    EXPECT_FALSE(On(w.ConfirmPass2));
    EXPECT_TRUE(On(w.txtConfirmPassword));
    EXPECT_TRUE(On(w.txtHint));

    // Typing masks a field; its input method stays as it was.
    TabTo(w.ConfirmPass2);
    Type("x");
    EXPECT_EQ(w.ConfirmPass2->PasswordChar(), u'*');
    EXPECT_FALSE(On(w.ConfirmPass2));

    // Cancel, and the change mode again: cleared a second time, still off.
    Click(w.cmdExit);
    Click(w.cmdChangePass);
    EXPECT_FALSE(On(w.txtPassword));
    EXPECT_FALSE(On(w.ConfirmPass2));
}

TEST_F(InputMethod, StaysOffOnThePasswordFieldsInTheFirstPasswordMode) {
    Start();  // no file
    frmBrask& w = W();
    ASSERT_EQ(w.ConfirmPass2->Text(), kConfirmPlaceholder);
    EXPECT_FALSE(On(w.txtPassword));
    EXPECT_FALSE(On(w.ConfirmPass2));
    EXPECT_TRUE(On(w.txtHint));
}

}  // namespace
