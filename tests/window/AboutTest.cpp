// The About panel, opened from the tray menu: its look over the window, its
// Ok back to the notification area, the cursor of Ok and the contact label
// that opens the maker's web address; and ShellOpen beneath it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <sstream>

#include "support/TrayFixture.h"

using namespace testsupport;

namespace {

class About : public TrayFixture {
public:
    // Unlocked with the password "Secret", hidden behind the icon.
    void StartInTray() {
        StartUnlocked();
        icon = W().Form().Icon().Handle();
        ASSERT_NE(icon, 0u);
        beneath = Beneath();
        GotoTray();
    }
    // A left press on the icon, then "&About " in the menu, by the mouse.
    void OpenAbout() {
        ChooseFromTrayMenu("&About ");
        ASSERT_TRUE(W().Form().Visible()) << "the tray menu offered no About";
    }

    // The panel's look and what stays for the rest of the run.
    std::string PanelLook() {
        frmBrask& w = W();
        std::ostringstream s;
        s << "panel " << w.fraAbout->Visible() << " height " << w.Form().Height() << " window " << w.Form().Visible()
          << " icon " << w.Form().Icon().Handle() << "\n";
        s << "url underline " << w.lblUrl->FontUnderline() << " colour " << std::hex << w.lblUrl->ForeColor()
          << std::dec << " pointer " << w.lblUrl->MousePointer() << " cursor image "
          << (w.lblUrl->MouseIcon().Handle() == w.cmdOk->MouseIcon().Handle() ? "Ok's" : "other") << "\n";
        const QCursor c = w.lblUrl->widget()->cursor();
        s << "url cursor shape " << c.shape() << " hot spot " << c.hotSpot().x() << "," << c.hotSpot().y();
        return s.str();
    }
    // The main controls and the status beneath the panel, and the lock.
    std::string Beneath() {
        frmBrask& w = W();
        std::ostringstream s;
        s << "status " << w.Label1->Caption() << " colour " << w.Label1->ForeColor() << "\n";
        for (forms::Control* c : std::initializer_list<forms::Control*>{
                 w.txtPassword, w.cmdUnlock, w.cmdLock, w.cmdChangePass, w.cmdSendToSystemTray, w.cmdExit,
                 w.txtConfirmPassword, w.ConfirmPass2, w.txtHint}) {
            s << c->Name() << " visible " << c->Visible() << " enabled " << c->Enabled() << " tab " << c->TabIndex();
            if (auto* b = dynamic_cast<forms::CommandButton*>(c)) s << " \"" << b->Caption() << "\"";
            if (auto* t = dynamic_cast<forms::TextBox*>(c)) s << " \"" << t->Text() << "\"";
            s << "\n";
        }
        s << "locked " << Locked() << " confined " << sim->CursorConfined();
        return s.str();
    }
    std::string ExpectedOpenLook() {
        std::ostringstream s;
        s << "panel 1 height 2750 window 1 icon 0\n"
          << "url underline 1 colour ff pointer 99 cursor image Ok's\n"
          << "url cursor shape " << Qt::BitmapCursor << " hot spot 12,9";
        return s.str();
    }
    // Whether the panel is what lies at the middle of the control.
    bool CoveredByPanel(forms::Control* c) {
        QWidget* top = W().Form().widget();
        const QPoint p = c->widget()->mapTo(top, c->widget()->rect().center());
        QWidget* hit = top->childAt(p);
        return hit && (hit == W().fraAbout->widget() || W().fraAbout->widget()->isAncestorOf(hit));
    }

    win32::HICON icon = 0;
    std::string beneath;
};

TEST_F(About, OpensThePanelOverTheWindowAndTouchesNothingElse) {
    StartInTray();
    frmBrask& w = W();
    ASSERT_NE(w.cmdOk->MouseIcon().Handle(), 0u);
    sim->ClearLog();
    OpenAbout();

    EXPECT_EQ(PanelLook(), ExpectedOpenLook());
    EXPECT_EQ(w.Form().Icon().Handle(), 0u);
    for (forms::Control* c : std::initializer_list<forms::Control*>{w.Label1, w.txtPassword, w.cmdUnlock, w.cmdLock,
                                                                    w.cmdChangePass, w.cmdSendToSystemTray, w.cmdExit})
        EXPECT_TRUE(CoveredByPanel(c)) << c->Name();
    // The maker's texts.
    EXPECT_EQ(w.Label2->Caption(), "This Product Was Created For You By Tessarine.");
    EXPECT_EQ(w.Label3[2]->Caption(), "Any questions, comments  or problems with this software.");
    EXPECT_EQ(w.Label3[0]->Caption(), "E-Mail  Me  At:");
    EXPECT_EQ(w.lblUrl->Caption(), MakerEmailAddress);
    EXPECT_EQ(w.cmdOk->Caption(), "&Ok");
    // Beneath the panel all stays as it was; no lock, no icon call.
    EXPECT_EQ(Beneath(), beneath);
    EXPECT_TRUE(Calls().empty()) << Calls().front();
    EXPECT_EQ(TheIcon().tip, kAccepted);
    EXPECT_EQ(TheIcon().hIcon, icon);
}

// Ok hides the window first and sends it to the tray: the add carries the
// cleared icon and is refused, the icon there keeps its image and tip.
TEST_F(About, OkReturnsToTheTrayAtTheCompactHeight) {
    StartInTray();
    frmBrask& w = W();
    OpenAbout();
    sim->ClearLog();
    Click(w.cmdOk);

    EXPECT_FALSE(w.Form().Visible());
    EXPECT_FALSE(w.fraAbout->Visible());
    EXPECT_EQ(w.Form().Height(), 1800);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Shell_NotifyIconA(NIM_ADD, id 100, flags 7, msg 512, icon 0, tip \"" +
                                                 kAccepted + "\") -> 0"}));
    EXPECT_EQ(GlobalSystem::TrayIconData.hIcon, 0u);
    EXPECT_EQ(TheIcon().hIcon, icon);
    EXPECT_EQ(TheIcon().tip, kAccepted);

    // Shown again: the compact layout with everything as before the panel,
    // and still no icon on the window.
    ASSERT_TRUE(sim->MouseOnIcon(w.picTray->hWnd(), kIconId, win32::WM_RBUTTONDBLCLK));
    Flush();
    ASSERT_TRUE(w.Form().Visible());
    EXPECT_EQ(w.Form().Height(), 1800);
    EXPECT_FALSE(w.fraAbout->Visible());
    EXPECT_FALSE(CoveredByPanel(w.cmdUnlock));
    EXPECT_EQ(Beneath(), beneath);
    EXPECT_EQ(w.Form().Icon().Handle(), 0u);
}

// A move over Ok turns its own pointer to the default; the hand stays its
// image, and a second About lends it to the label again, with the same look.
TEST_F(About, MoveOverOkGivesTheArrowAndASecondAboutTheSameLook) {
    StartInTray();
    frmBrask& w = W();
    const std::uint32_t hand = w.cmdOk->MouseIcon().Handle();
    OpenAbout();
    const std::string look = PanelLook();
    ASSERT_EQ(look, ExpectedOpenLook());
    ASSERT_EQ(w.cmdOk->MousePointer(), forms::vbCustom);
    ASSERT_EQ(w.cmdOk->widget()->cursor().shape(), Qt::BitmapCursor);

    QTest::mouseMove(w.cmdOk->widget(), w.cmdOk->widget()->rect().center());
    Flush();
    EXPECT_EQ(w.cmdOk->MousePointer(), forms::vbDefault);
    EXPECT_EQ(w.cmdOk->widget()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(w.cmdOk->MouseIcon().Handle(), hand);
    EXPECT_EQ(w.lblUrl->widget()->cursor().shape(), Qt::BitmapCursor);

    Click(w.cmdOk);
    ASSERT_FALSE(w.Form().Visible());
    sim->ClearLog();
    OpenAbout();
    EXPECT_EQ(PanelLook(), look);
    EXPECT_EQ(w.lblUrl->MouseIcon().Handle(), hand);
    EXPECT_EQ(w.cmdOk->MousePointer(), forms::vbDefault) << "nothing sets Ok's hand back";
    EXPECT_EQ(Beneath(), beneath);
    EXPECT_TRUE(Calls().empty());
}

// The label shows the e-mail address and opens the web address; what the
// shell answers changes nothing on the panel.
class AboutUrlClick : public About, public ::testing::WithParamInterface<int> {};

TEST_P(AboutUrlClick, OpensTheMakersWebAddress) {
    StartInTray();
    frmBrask& w = W();
    OpenAbout();
    const std::string look = PanelLook();
    sim->SetShellExecuteResult(GetParam());
    sim->ClearLog();
    Click(w.lblUrl);

    ASSERT_STRNE(MakerWebAddress, MakerEmailAddress);
    EXPECT_EQ(w.lblUrl->Caption(), MakerEmailAddress);
    EXPECT_EQ(ShellCalls(), (std::vector<std::string>{"ShellExecuteA(0, null, \"" + std::string(MakerWebAddress) +
                                                      "\", null, null, 1) -> " + std::to_string(GetParam())}));
    if (GetParam() > 32)
        EXPECT_EQ(sim->OpenedTargets(), (std::vector<std::string>{MakerWebAddress}));
    else
        EXPECT_TRUE(sim->OpenedTargets().empty());
    EXPECT_EQ(PanelLook(), look);
    EXPECT_EQ(Beneath(), beneath);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(w.Form().Closed());
}

INSTANTIATE_TEST_SUITE_P(ShellAnswers, AboutUrlClick, ::testing::Values(42, 2), [](const auto& info) {
    return info.param > 32 ? std::string("opened") : std::string("failed");
});

// ---- ShellOpen ------------------------------------------------------------------

struct ShellCase {
    const char* name;
    std::string target;  // UTF-8
    std::string ansi;    // what the shell gets
    int answer;
};
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class AboutShellOpen : public About, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(AboutShellOpen, PassesTheAnsiTargetAndReturnsTheShellsAnswer) {
    const ShellCase& c = GetParam();
    sim->SetShellExecuteResult(c.answer);
    EXPECT_EQ(GlobalSystem::ShellOpen(c.target), c.answer);
    EXPECT_EQ(sim->Log(), (std::vector<std::string>{"ShellExecuteA(0, null, \"" + c.ansi + "\", null, null, 1) -> " +
                                                    std::to_string(c.answer)}));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AboutShellOpen,
    ::testing::Values(ShellCase{"ascii", "http://www.example.com/brask/", "http://www.example.com/brask/", 42},
                      // e-acute and the euro sign in Windows-1252.
                      ShellCase{"windows_1252", "http://www.example.com/caf\xC3\xA9?p=\xE2\x82\xAC",
                                "http://www.example.com/caf\xE9?p=\x80", 33},
                      ShellCase{"nothing_opens_it", "x-unknown:\xC3\xBC", "x-unknown:\xFC", 31},
                      ShellCase{"not_found", "C:\\Windows\\missing.txt", "C:\\Windows\\missing.txt", 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
