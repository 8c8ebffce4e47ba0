// The program's side of the socket to the process that watches over the
// session lock (the first stage forks it): told when this client holds the
// session lock (asked for or granted) and when it no longer does, and whose
// pings are answered here, from the event loop, so that a program that no
// longer runs its loop is seen to hang.  The messages are the hold
// protocol's: kLock, kUnlock, kPong for kPing.  The watcher's end changes
// nothing here: the lock is the compositor's to keep.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace wayland {

class WatchLink : public QObject {
    Q_OBJECT
public:
    // fd: this end of the socket, owned from now on; -1 for none.  holding:
    // what the watcher was told already.
    WatchLink(int fd, bool holding, QObject* parent = nullptr);
    ~WatchLink() override;

    // This client holds the session lock (asked for or granted), or not.
    void SetHolding(bool holding);
    // Waits ms, answering the watcher's pings meanwhile: a pause is not a
    // hang.
    void Pause(int ms);

private:
    void Read();

    int fd_;
    bool holding_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace wayland
