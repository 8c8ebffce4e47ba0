// The tray host as the system services create it: the image behind the icon
// handle comes from the forms layer, the tip is decoded from the ANSI code
// page, and the callbacks reach a picture box's MouseMove through the queue.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

#include "platform/forms/Forms.h"
#include "platform/x11/X11TrayHost.h"
#include "support/XServer.h"
#include "support/IconRecord.h"
#include "support/Wait.h"
#include "tray/TrayTestEnv.h"

using namespace win32;
using traytest::gX;
using traytest::X;

using testsupport::WaitUntil;

namespace {

constexpr int kWaitMs = 10000;

bool TrayOwned() { return X().SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }

TEST(TrayThroughForms, PictureBoxGetsTheMessagesAndTheTipIsDecoded) {
    forms::Form form("frmOwner", 3000, 2000);
    forms::PictureBox* pic = form.AddPictureBox("picTray", nullptr, 120, 120, 375, 375, 1);
    std::vector<int> messages;
    pic->MouseMove = [&](int, int, int x, int) { messages.push_back(x / forms::TwipsPerPixel); };
    forms::Picture icon = forms::Picture::FromIconResource(":/brask/brask32.xpm");
    ASSERT_FALSE(icon.IsNull());

    pid_t panel = gX->Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                             "24", "--transparent", "false"});
    ASSERT_TRUE(WaitUntil(TrayOwned, kWaitMs));

    std::unique_ptr<TrayHost> host = CreateX11TrayHost();
    auto* x11 = dynamic_cast<X11TrayHost*>(host.get());
    ASSERT_NE(x11, nullptr);
    NOTIFYICONDATAA data = testsupport::IconRecord(pic->hWnd(), 100, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon.Handle(),
                                                   "Caf\xe9 ferm\xe9");  // Windows-1252
    ASSERT_EQ(host->Notify(NIM_ADD, data), TRUE);

    EXPECT_EQ(x11->Tip(pic->hWnd(), 100), QStringLiteral(u"Caf\u00e9 ferm\u00e9"));
    // In the panel, on the screen and at rest (the panel grows for it and
    // moves it once more).
    QRect last;
    ASSERT_TRUE(WaitUntil(
        [&] {
            xcb_window_t w = x11->IconWindow(pic->hWnd(), 100);
            QRect r = w ? X().ScreenRect(w) : QRect();
            bool docked = x11->Placement(pic->hWnd(), 100) == TrayPlacement::XEmbed && r.width() >= 16 &&
                          QRect(0, 0, 1280, 1024).contains(r);
            bool still = docked && r == last;
            last = docked ? r : QRect();
            if (docked && !still) QTest::qWait(150);
            return still;
        },
        kWaitMs));
    QRect r = X().ScreenRect(x11->IconWindow(pic->hWnd(), 100));
    gX->Run({"xdotool", "mousemove", std::to_string(r.center().x()), std::to_string(r.center().y())});
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, kWaitMs));
    EXPECT_EQ(QToolTip::text(), QStringLiteral(u"Caf\u00e9 ferm\u00e9"));

    // A left click and a right double-click, as the owner sees them.
    messages.clear();
    gX->Run({"xdotool", "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return messages.size() >= 2; }, kWaitMs));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 150);
    gX->Run({"xdotool", "click", "--repeat", "2", "--delay", "80", "3"});
    std::vector<int> clicks;
    ASSERT_TRUE(WaitUntil(
        [&] {
            clicks.clear();
            for (int m : messages)
                if (m != static_cast<int>(WM_MOUSEMOVE)) clicks.push_back(m);
            return clicks.size() >= 6;
        },
        kWaitMs));
    EXPECT_EQ(clicks, (std::vector<int>{0x201, 0x202, 0x204, 0x205, 0x206, 0x205}));

    EXPECT_EQ(host->Notify(NIM_DELETE, data), TRUE);
    host.reset();
    testsupport::StopChild(panel);
}

}  // namespace
