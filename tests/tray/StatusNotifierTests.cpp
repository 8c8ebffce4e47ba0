// The tray host on a D-Bus panel: a StatusNotifierWatcher of our own on the
// private session bus stands in for the panel's watcher and host.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include <cstring>
#include <vector>

#include "platform/x11/X11TrayHost.h"
#include "support/IconRecord.h"
#include "support/NotifierWatcher.h"
#include "support/Wait.h"

using namespace win32;

using testsupport::NotifierWatcher;
using testsupport::WaitUntil;

namespace {

constexpr HWND kOwner = 0x6001;
constexpr UINT kId = 100;
constexpr HICON kIconHandle = 9;
constexpr int kWaitMs = 10000;
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

TEST(StatusNotifierTray, RegistersWithTheWatcherAndMapsTheHostsCalls) {
    std::vector<std::int32_t> mouse;
    TrayDelivery delivery;
    delivery.post = [&](HWND h, UINT m, UINT w, std::int32_t l) {
        EXPECT_EQ(h, kOwner);
        EXPECT_EQ(m, WM_MOUSEMOVE);
        EXPECT_EQ(w, kId);
        mouse.push_back(l);
    };
    delivery.image = [](HICON h) {
        QIcon icon;
        if (h == kIconHandle) {
            icon.addFile(QStringLiteral(":/brask/brask16.xpm"));
            icon.addFile(QStringLiteral(":/brask/brask32.xpm"));
        }
        return icon;
    };
    delivery.fromAnsi = [](const std::string& s) { return s; };
    X11TrayHost host(delivery);

    NOTIFYICONDATAA add =
        testsupport::IconRecord(kOwner, kId, NIF_MESSAGE | NIF_ICON | NIF_TIP, kIconHandle, "System Locked");

    // No panel of either kind yet: the corner.
    ASSERT_EQ(host.Notify(NIM_ADD, add), TRUE);
    EXPECT_EQ(host.Placement(kOwner, kId), TrayPlacement::Corner);

    // The watcher appears with a host: the icon becomes an item and registers.
    NotifierWatcher watcher;
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitUntil([&] { return !watcher.items.isEmpty(); }, kWaitMs));
    QString service = host.ItemService(kOwner, kId);
    EXPECT_EQ(host.Placement(kOwner, kId), TrayPlacement::StatusNotifier);
    EXPECT_EQ(watcher.items, QStringList{service});
    EXPECT_TRUE(service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(getpid())))
        << service.toStdString();
    EXPECT_EQ(host.IconWindow(kOwner, kId), 0u);  // the corner window went

    // The host's calls, as mouse messages.
    struct Case {
        const char* member;
        int times;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {"Activate", 2, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {"Activate", 1, {WM_LBUTTONDOWN, WM_LBUTTONUP}},  // after a double-click, a press
        {"ContextMenu", 2, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}},
        {"SecondaryActivate", 1, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
        {"ContextMenu", 1, {WM_RBUTTONDOWN, WM_RBUTTONUP}},  // a third call starts afresh
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        mouse.clear();
        for (int i = 0; i < c.times; ++i) {
            QDBusMessage reply = watcher.CallItem(service, kItemInterface, QString::fromLatin1(c.member), {10, 20});
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        EXPECT_EQ(mouse, c.expected);
    }

    // The image as ARGB32 in network byte order: at 16x16, a pixel of the blue
    // screen is FF 00 00 FF, a pixel outside the computer is transparent.
    std::vector<testsupport::NotifierPixmap> pixmaps =
        testsupport::ReadPixmaps(watcher.Property(service, "IconPixmap"));
    const testsupport::NotifierPixmap* small = nullptr;
    for (auto& p : pixmaps)
        if (p.width == 16 && p.height == 16) small = &p;
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->argb.size(), 16 * 16 * 4);
    auto at = [&](int x, int y) { return small->argb.mid((y * 16 + x) * 4, 4); };
    EXPECT_EQ(at(6, 5), QByteArray::fromHex("ff0000ff"));
    EXPECT_EQ(static_cast<unsigned char>(at(1, 1)[0]), 0u);

    // The tip is the tool tip's title.
    {
        const QDBusArgument tip = watcher.Property(service, "ToolTip");
        QString iconName, title, description;
        tip.beginStructure();
        tip >> iconName;
        testsupport::ReadPixmaps(tip);
        tip >> title >> description;
        tip.endStructure();
        EXPECT_EQ(title, QStringLiteral("System Locked"));
    }

    // The interface offers the signals hosts listen to, and nothing of the
    // item's own reports to the tray host.
    {
        const QDBusMessage reply = watcher.CallItem(service, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                    QStringLiteral("Introspect"), {});
        const QString xml = reply.arguments().value(0).toString();
        for (const char* signal : {"NewTitle", "NewIcon", "NewToolTip", "NewStatus"})
            EXPECT_TRUE(xml.contains(QStringLiteral("<signal name=\"%1\"").arg(QLatin1String(signal)))) << signal;
        for (const char* own : {"Activated", "SecondaryActivated", "ContextMenuAsked"})
            EXPECT_FALSE(xml.contains(QLatin1String(own))) << own;
        EXPECT_FALSE(xml.contains(QLatin1String("\"Menu\""))) << "a host would show that menu instead";
    }

    // The watcher restarts: the item registers again.
    watcher.Stop();
    watcher.items.clear();
    ASSERT_TRUE(watcher.Start());
    EXPECT_TRUE(WaitUntil([&] { return watcher.items == QStringList{service}; }, kWaitMs));

    // The last host leaves: the icon goes to the corner.
    watcher.SetHost(false);
    EXPECT_TRUE(WaitUntil([&] { return host.Placement(kOwner, kId) == TrayPlacement::Corner; }, kWaitMs));
    watcher.SetHost(true);
    EXPECT_TRUE(WaitUntil([&] { return host.Placement(kOwner, kId) == TrayPlacement::StatusNotifier; }, kWaitMs));
    service = host.ItemService(kOwner, kId);

    // Delete leaves the bus.
    ASSERT_EQ(host.Notify(NIM_DELETE, add), TRUE);
    QDBusConnectionInterface* daemon = watcher.Bus().interface();
    EXPECT_TRUE(WaitUntil([&] { return !daemon->isServiceRegistered(service).value(); }, kWaitMs));
}

}  // namespace
