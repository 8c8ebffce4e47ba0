/*
 * Takes the window to the tray by clicks, checking each stage, then opens the icon's menu and acts
 * on it. MouseOnIcon does the central work: it sends the message, leaves a callback to act on the
 * menu once it is up, and runs the events. A failed ASSERT ends only the helper it stands in, not
 * the test that called it.
 */
#include "support/TrayFixture.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "support/MenuPointer.h"

namespace testsupport {

void TrayFixture::StartUnlocked() {
    WritePasswordFile("Secret", "the usual");
    Start();
    Type("Secret");
    Click(W().cmdUnlock);
    ASSERT_EQ(W().Label1->Caption(), kAccepted);
    ASSERT_FALSE(Locked());
}

void TrayFixture::GotoTray() {
    Click(W().cmdSendToSystemTray);
    ASSERT_FALSE(W().Form().Visible());
    ASSERT_EQ(sim->Icons().size(), 1u);
    ASSERT_EQ(sim->Icons().count({W().picTray->hWnd(), kIconId}), 1u);
}

bool TrayFixture::MouseOnIcon(win32::UINT message, const std::function<void(QMenu*)>& act) {
    // Held weakly: a menu made later may take the place of one deleted.
    const QPointer<QMenu> before = W().Form().lastPopup();
    bool opened = false;
    EXPECT_TRUE(sim->MouseOnIcon(W().picTray->hWnd(), kIconId, message));
    // Captures locals by reference, so it has to run before this method returns.
    QTimer::singleShot(0, [&] {
        QMenu* m = W().Form().lastPopup();
        // lastPopup may still be the menu of an earlier call, which does not count as opened.
        if (!m || m == before.data() || !m->isVisible()) return;
        opened = true;
        if (!QTest::qWaitForWindowExposed(m)) ADD_FAILURE() << "the menu never showed";
        if (act) act(m);
        if (m->isVisible()) m->close();
    });
    // Whatever goes wrong, no menu is left open to hang the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* p = QApplication::activePopupWidget()) {
            ADD_FAILURE() << "a menu stayed open";
            p->close();
        }
    });
    // The guard is a local, so returning cancels it.
    guard.start(5000);
    Flush();
    Flush();
    return opened;
}

QAction* TrayFixture::Entry(QMenu* m, const QString& text) {
    // The text must match exactly, mnemonic mark included: "Exit" does not find "E&xit".
    for (QAction* a : m->actions())
        if (a->text() == text) return a;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

void TrayFixture::Choose(QMenu* m, const QString& text) {
    QAction* a = Entry(m, text);
    if (a) ClickEntry(m, a);
}

void TrayFixture::ChooseFromTrayMenu(const QString& text) {
    EXPECT_TRUE(MouseOnIcon(win32::WM_LBUTTONDOWN, [&](QMenu* m) { Choose(m, text); }));
}

std::vector<std::string> TrayFixture::ShellCalls() const {
    std::vector<std::string> out;
    for (const std::string& l : sim->Log())
        if (l.rfind("Shell_NotifyIconA(", 0) == 0 || l.rfind("ShellExecuteA(", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace testsupport
