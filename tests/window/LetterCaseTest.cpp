// The comparisons that ignore letter case (Unlock, the password field's focus
// handler, the old password in a change) upper-case as the code page does:
// "ß" has no capital and stays "ß", "ÿ" becomes "Ÿ", and nothing outside the
// code page is mapped onto a letter of it.
#include <gtest/gtest.h>

#include "support/BraskFixture.h"

using namespace testsupport;

namespace {

class LetterCase : public BraskFixture {
protected:
    void EnterNewPair() {
        TabTo(W().txtConfirmPassword);
        Type("new1");
        TabTo(W().ConfirmPass2);
        Type("new1");
    }
};

struct UnlockCase {
    const char* name;
    std::string stored;  // ANSI, as the file holds it
    QString typed;
    bool accepted;
};
void PrintTo(const UnlockCase& c, std::ostream* os) { *os << c.name; }

class UnlockLetterCase : public LetterCase, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(UnlockLetterCase, UnlockAcceptsOnlyTheCodePagesCapitals) {
    const UnlockCase& c = GetParam();
    WritePasswordFile(c.stored, "h");
    Start();
    Type(c.typed);
    Click(W().cmdUnlock);
    EXPECT_EQ(W().Label1->Caption(), c.accepted ? kAccepted : kSystemLocked);
    EXPECT_EQ(Locked(), !c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlockLetterCase,
                         ::testing::Values(UnlockCase{"sharp_s_kept",
                                                      "Stra\xDF"
                                                      "e",
                                                      QString::fromUtf8("STRA\xC3\x9F"
                                                                        "E"),
                                                      true},
                                           UnlockCase{"sharp_s_is_not_ss",
                                                      "Stra\xDF"
                                                      "e",
                                                      "STRASSE", false},
                                           // šœžé stored, ŠŒŽÉ typed.
                                           UnlockCase{"capitals_of_the_code_page", "\x9A\x9C\x9E\xE9",
                                                      QString::fromUtf8("\xC5\xA0\xC5\x92\xC5\xBD\xC3\x89"), true},
                                           // A dotless i typed is not the i of the password.
                                           UnlockCase{"dotless_i_is_not_i", "pin", QString::fromUtf8("p\xC4\xB1n"),
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LetterCase, FocusOnTheFieldLocksWhenOnlyFullUnicodeRulesWouldMatch) {
    WritePasswordFile(
        "Stra\xDF"
        "e",
        "h");
    Start();
    frmBrask& w = W();
    Type(
        QString::fromUtf8("STRA\xC3\x9F"
                          "E"));
    Click(w.cmdUnlock);
    ASSERT_FALSE(Locked());
    // The field changes without a key release in it (a paste with the
    // mouse); the focus coming back compares it with the stored password.
    w.txtPassword->SetText("STRASSE");
    Click(w.txtPassword);
    EXPECT_EQ(w.Label1->Caption(), kSystemLocked);
    EXPECT_TRUE(Locked());
}

TEST_F(LetterCase, OldPasswordInAChangeFollowsTheCodePage) {
    WritePasswordFile(
        "Stra\xDF"
        "e",
        "h");
    Start();
    frmBrask& w = W();
    Type(
        QString::fromUtf8("Stra\xC3\x9F"
                          "e"));
    Click(w.cmdUnlock);
    Click(w.cmdChangePass);
    Type("STRASSE");
    EnterNewPair();
    const auto before = ReadFileBytes();
    Click(w.cmdUnlock);
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Ok") << "the change went through";
    EXPECT_EQ(ReadFileBytes(), before);

    TabTo(w.txtPassword);
    Type(
        QString::fromUtf8("STRA\xC3\x9F"
                          "E"));
    Click(w.cmdUnlock);
    EXPECT_EQ(w.cmdUnlock->Caption(), "&Unlock");
    EXPECT_EQ(GlobalSystem::CurrentPassword, "new1");
    EXPECT_EQ(ReadFileBytes(), Scramble("new1") + "\r\n\r\n");
}

}  // namespace
