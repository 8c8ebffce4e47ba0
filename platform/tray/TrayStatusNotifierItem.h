// One icon as a StatusNotifierItem: its own connection to the session bus,
// the org.kde.StatusNotifierItem object, registration with the watcher, and
// the host's calls reported as what the user did.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include "platform/tray/TrayDBusTypes.h"

namespace tray {

// The item has no Menu property: a host that finds one (any path, even
// "/NO_DBUSMENU") shows that menu on a right click and never calls
// ContextMenu, which is how the owner learns of right clicks.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ Empty)
    Q_PROPERTY(tray::SniPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(tray::SniPixmaps OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(tray::SniPixmaps AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(tray::SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)

public:
    // serial: unique in this process; it names the item on the bus.
    explicit StatusNotifierItem(int serial);
    ~StatusNotifierItem() override;

    // Whether the item is on the bus.
    bool ok() const { return ok_; }
    // org.kde.StatusNotifierItem-<pid>-<serial>
    const QString& Service() const { return service_; }
    // Tells the watcher of the item (again, after the watcher restarted).
    void Register();
    // Leaves the bus (the watcher drops the item) and reports nothing more.
    void Close();

    void SetImage(const QIcon& icon);
    void SetTip(const QString& tip);

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return id_; }
    QString Title() const;
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString Empty() const { return QString(); }
    SniPixmaps IconPixmap() const { return pixmaps_; }
    SniPixmaps NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const { return SniToolTip{QString(), {}, tip_, QString()}; }
    bool ItemIsMenu() const { return false; }

public slots:
    // The host's calls: hosts make them on the button's release.
    void Activate(int, int) {
        if (!closed_) emit Activated();
    }
    void SecondaryActivate(int, int) {
        if (!closed_) emit SecondaryActivated();
    }
    void ContextMenu(int, int) {
        if (!closed_) emit ContextMenuAsked();
    }
    void Scroll(int, const QString&) {}

signals:
    // What the item tells the host (on the bus).
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);
    // What the host reports (to us only): a left, middle or right click.
    void Activated();
    void SecondaryActivated();
    void ContextMenuAsked();

private:
    QString connectionName_, service_, id_, tip_;
    SniPixmaps pixmaps_;
    bool ok_ = false;
    bool closed_ = false;
};

}  // namespace tray
