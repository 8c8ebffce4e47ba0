// The program's side of the socket to the process that watches over the
// session lock (the first stage starts it): told when this client holds the
// session lock (asked for or granted) and when it no longer does, and whose
// pings are answered here, from the event loop, so that a program that no
// longer runs its loop is seen to hang.  The messages are the hold
// protocol's: kLock, kUnlock, kPong for kPing, and kPassword parts: what
// opens the lock, for the watcher to hand to the Brask it starts after a
// death while locked (sent when it changes, before every kLock, and to
// every new watcher).
//
// The watcher's end closing means it died: the lock is the compositor's to
// keep, but a death of ours after it would leave nothing to take the lock
// over, so a new watcher is started at once, given what the old one knew
// (whether the lock is held, what opens it) before it runs: a death of ours
// at any moment after leaves it knowing both.
// One that keeps dying, or cannot be started, is started again once a
// second at most.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/runtime/SecretText.h"

namespace wayland {

class WatchLink : public QObject {
    Q_OBJECT
public:
    // fd: this end of the socket, owned from now on; -1 for none.  holding
    // and known: what the watcher was told already (known: what opens the
    // lock, none when nothing).  startAgain: starts a new watcher,
    // given whether this client holds the lock and what opens it (none when
    // not known) before it runs, and gives this end of its socket (-1 when
    // it could not); empty for none.  Given with no fd, a watcher is started
    // at once.
    using StartAgain = std::function<int(bool holding, std::optional<std::string_view> secret)>;
    WatchLink(int fd, bool holding, std::optional<std::string_view> known, StartAgain startAgain = {},
              QObject* parent = nullptr);
    ~WatchLink() override;

    // This client holds the session lock (asked for or granted), or not.
    void SetHolding(bool holding);
    // What opens the lock, kept here (locked in RAM) and told the watcher.
    void KeepSecret(std::string_view secret);
    // Waits ms, answering the watcher's pings meanwhile: a pause is not a
    // hang.
    void Pause(int ms);

private:
    void Read();
    void WatcherEnded();
    void StartWatcher();

    int fd_;
    bool holding_;
    rt::SecretText secret_;
    bool known_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    StartAgain startAgain_;
    QTimer restart_;
    std::optional<std::chrono::steady_clock::time_point> lastStart_;
};

}  // namespace wayland
