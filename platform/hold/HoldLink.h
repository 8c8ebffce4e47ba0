// The window's side of the socket to the process that holds the desktop:
// what the window asks of it (hold, let go, keep the pointer inside a
// rectangle), what it tells (whether the keyboard and the pointer are held,
// the input its grabs received), and its pings, answered here.  The holding
// process ending ends this process too: without it nothing holds the
// desktop, and a window that says "locked" then would lie.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/hold/HoldProtocol.h"

namespace hold {

class HoldLink : public QObject {
    Q_OBJECT
public:
    // fd: this end of the socket pair, owned from now on; -1 for none (then
    // nothing is ever held).
    explicit HoldLink(int fd, QObject* parent = nullptr);
    ~HoldLink() override;

    // Both the keyboard and the pointer held, as the holding process last
    // said.
    bool held() const { return (flags_ & kHeldBoth) == kHeldBoth; }
    bool keyboardHeld() const { return flags_ & kHeldKeyboard; }
    bool pointerHeld() const { return flags_ & kHeldPointer; }

    // Waits up to timeoutMs for the holding process to say how this window
    // starts (its first record; input that comes meanwhile is passed on as
    // usual).  A window that starts with what the holding process keeps
    // (kStartCameBack, kStartLockingWith) has those bytes by then
    // (TakeKeptPassword).  kStartLocking when nothing said.
    StartKind WaitStart(int timeoutMs);
    // The bytes that open the lock, as the holding process kept them for
    // this window; given once, then wiped here.
    std::string TakeKeptPassword();

    // secret: what opens the lock, kept by the holding process while the
    // desktop is held and handed to the window that comes back after a death.
    void Lock(std::string_view secret);
    // Tells the holding process new bytes that open the lock (the password
    // changed while held).
    void KeepSecret(std::string_view secret);
    // Returns once both are free (or the holding process did not answer
    // within a moment).
    void Unlock();
    void Confine(int x, int y, int width, int height);
    void FreePointer();
    void EndEarly();
    // Waits up to timeoutMs for the holding process to say that both are
    // held (input that comes meanwhile is passed on as usual); true when
    // they are.
    bool WaitHeld(int timeoutMs);

signals:
    // Whether both are held changed; also after every Lock().
    void HeldChanged(bool held);
    // A key or pointer event the holding process's grabs received.
    void InputArrived(const hold::Message& message);
    // Everything that had come has been told (the end of a batch of input).
    void BatchRead();
    // The holding process is gone.
    void Ended();

private:
    void Send(Kind kind, int x = 0, int y = 0, int width = 0, int height = 0);
    // Reads what comes until done() or timeoutMs have passed.
    void WaitFor(const std::function<bool()>& done, int timeoutMs);
    // Reads what has come; false when the other end is gone.
    bool Read();
    void Handle(const Message& m);
    // Whether the start kind brings kKeptPassword records.
    bool StartsWithKeptPassword() const;

    int fd_;
    bool started_ = false;
    StartKind startKind_ = kStartLocking;
    std::string keptPassword_;
    bool keptWhole_ = false;
    uint8_t flags_ = 0;
    unsigned reports_ = 0;  // how many times the holding process has said what it holds
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace hold
