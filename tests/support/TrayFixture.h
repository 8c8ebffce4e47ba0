// The window unlocked and sent to the notification area, with the icon's
// mouse messages delivered through the simulated shell and the tray menu
// driven by real mouse events: what the tray and the About tests share.
#pragma once

#include <QMenu>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "support/BraskFixture.h"

namespace testsupport {

class TrayFixture : public BraskFixture {
public:
    static constexpr win32::UINT kIconId = 100;

    // A normal start unlocked with the stored password "Secret".
    void StartUnlocked();
    // Goto Tray: the window hides and the one icon is there.
    void GotoTray();
    const win32::SimulatedSystem::Icon& TheIcon() { return sim->Icons().at({W().picTray->hWnd(), kIconId}); }

    // The mouse message on the icon, delivered through the queue.  act runs
    // while a menu that it opens is up (it must close the menu or choose an
    // entry); returns whether a menu opened.  No menu is left open.
    bool MouseOnIcon(win32::UINT message, const std::function<void(QMenu*)>& act = {});
    static QAction* Entry(QMenu* m, const QString& text);
    static void Choose(QMenu* m, const QString& text);
    // Opens the tray menu of the hidden window and chooses the entry.
    void ChooseFromTrayMenu(const QString& text);

    // The shell's calls: the icon's and the opener's.
    std::vector<std::string> ShellCalls() const;
};

}  // namespace testsupport
