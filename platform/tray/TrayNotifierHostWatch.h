// Whether a StatusNotifierItem host is there to show items: the watcher on
// the session bus, and whether it has a host registered.
#pragma once

#include <QObject>

namespace tray {

class NotifierHostWatch : public QObject {
    Q_OBJECT
public:
    NotifierHostWatch();

    bool HostPresent() const { return watcherPresent_ && hostRegistered_; }

signals:
    // A watcher took the bus name (a first one or a restarted one): items
    // must register with it.
    void WatcherStarted();
    void WatcherGone();
    // The watcher says a host came or went.
    void HostsChanged();

private slots:
    void OnHostsChanged() { AskWhetherHostRegistered(); }

private:
    void AskWhetherHostRegistered();

    bool watcherPresent_ = false;
    bool hostRegistered_ = false;
};

}  // namespace tray
