#include "app/stage/Core.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "app/stage/Confinement.h"
#include "app/stage/Devices.h"
#include "app/stage/HoldState.h"
#include "app/stage/KeptPassword.h"
#include "app/stage/Outbox.h"
#include "app/stage/WindowRecords.h"
#include "platform/hold/HoldProtocol.h"

namespace core {

int64_t NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

// While the desktop is held the window must give a sign of life within
// kAnswerWithinMs of the last: a record, or its loop's beat (WindowBeat.h).
// The beat is read once the window has been quiet for kQuietMs, and only a
// beat that stood still has the window asked (a ping).
constexpr int64_t kQuietMs = 6000;
constexpr int64_t kAnswerWithinMs = 10000;
constexpr int64_t kRetryEveryMs = 1;
// A window that closed its socket and has not ended after this is ended.
constexpr int64_t kEndWithinMs = 3000;

class Core {
public:
    Core(const Start& s, int signalFd)
        : s_(s),
          c_(s.c),
          grabs_(*s.grabs),
          confinement_(s.c, s.root),
          devices_(s.c, s.root),
          window_(s.window, s.context, xcb_get_file_descriptor(s.c), signalFd),
          life_(s.locking),
          signalFd_(signalFd) {
        if (life_.Holding()) confinement_.Arm();
        // Ungrabs show on the root: the grab-breaking keys end grabs without
        // asking us.
        const uint32_t rootEvents =
            XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
        xcb_change_window_attributes(c_, s.root, XCB_CW_EVENT_MASK, &rootEvents);
        if (grabs_.wanted()) devices_.Hold();
        xcb_flush(c_);
    }

    int Run();

private:
    // Something wanted is not held yet: tried again about every millisecond.
    bool HoldPending() const { return grabs_.Pending() || (grabs_.wanted() && !devices_.allHeld()); }
    // The window has spoken since it started: it reads what is sent.
    bool WindowListens() const { return window_.running() && window_.spoken() && window_.socket() >= 0; }
    void TryToHold(int64_t now);
    void SendInput(hold::Kind kind, uint8_t detail, uint16_t state, uint32_t time, int32_t x, int32_t y);
    void ReportHeld();
    void StartWindow(int64_t now);
    void FromWindow();
    void FromWindow(const hold::Message& m);
    void FromServer();
    void Event(xcb_generic_event_t* e);
    void WindowEnded(int status);
    void LetGo();
    void LookForSignOfLife(int64_t now);
    int PollTimeout(int64_t now) const;

    Start s_;
    xcb_connection_t* c_;
    Grabs& grabs_;
    Confinement confinement_;
    Devices devices_;
    WindowProcess window_;
    HoldLife life_;
    // The process's one: at a start that locks, what the password file gave
    // before the first grab (PasswordAtStart.h).
    KeptPassword& password_ = ThisProcess();
    int signalFd_;
    Outbox out_;
    // What is held, as the window was last told; told again, changed or
    // not, after every lock, unlock and rectangle and to every new window.
    uint8_t toldHeld_ = 0;
    bool tellHeld_ = true;
    int64_t lastTryMs_ = 0;
    int32_t pingNumber_ = 0;
    int64_t lastSignMs_ = 0;
    // The last sign of life the window was asked after (a ping sent then),
    // if it was.
    std::optional<int64_t> askedAfterMs_;
    int64_t restartAtMs_ = 0;  // while Restarting: when the next window starts
    int status_ = 0;
    bool motionPending_ = false;
    hold::Message motion_{};
};

void Core::SendInput(hold::Kind kind, uint8_t detail, uint16_t state, uint32_t time, int32_t x, int32_t y) {
    hold::Message m{};
    m.kind = kind;
    m.detail = detail;
    m.state = state;
    m.time = time;
    m.x = x;
    m.y = y;
    out_.Put(m);
    explicit_bzero(&m, sizeof m);  // a key's only copy is the ring's
}

void Core::TryToHold(int64_t now) {
    lastTryMs_ = now;
    if (grabs_.Pending()) grabs_.Try(now);
    if (grabs_.wanted() && !devices_.allHeld()) devices_.Hold();
    ReportHeld();
}

void Core::ReportHeld() {
    if (!window_.running()) return;
    const bool keyboard = grabs_.keyboard() && devices_.keyboardsHeld();
    const bool pointer = grabs_.pointer() && devices_.pointersHeld();
    const uint8_t flags =
        static_cast<uint8_t>((keyboard ? hold::kHeldKeyboard : 0) | (pointer ? hold::kHeldPointer : 0));
    if (flags == toldHeld_ && !tellHeld_) return;
    toldHeld_ = flags;
    tellHeld_ = false;
    hold::Message m{};
    m.kind = hold::kHeld;
    m.detail = flags;
    // Behind the input queued before it: the window hears what happened in
    // the order it happened.
    out_.Put(m);
}

// The window's first records, ahead of any input kept for it: how it
// starts, and for a window that starts held with what the core keeps (came
// back after a death, or the first of a start the first stage held), what
// opens the lock.
void Core::StartWindow(int64_t now) {
    const hold::StartKind kind = life_.WindowStarted(password_.known());
    if (kind == hold::kStartCameBack || kind == hold::kStartLockingWith)
        for (uint32_t i = password_.Parts(); i-- > 0;) {
            hold::Message part;
            password_.Part(i, part);
            out_.PutFirst(part);
        }
    hold::Message first{};
    first.kind = hold::kStart;
    first.detail = kind;
    out_.PutFirst(first);
    tellHeld_ = true;
    lastSignMs_ = now;
    askedAfterMs_.reset();
}

void Core::LetGo() {
    devices_.LetGo();
    grabs_.Drop();
    confinement_.Clear();
    confinement_.Disarm();
    password_.Wipe();
}

void Core::FromWindow(const hold::Message& m) {
    window_.Spoke();
    lastSignMs_ = NowMs();
    switch (m.kind) {
    case hold::kPassword:
        if (!password_.Take(m) && (m.state & hold::kLastPart))
            fprintf(stderr, "brask: what opens the lock is longer than the core keeps; the one before is kept\n");
        break;
    case hold::kLock:
        life_.Lock();
        if (!grabs_.wanted()) {
            grabs_.Want(NowMs());
            grabs_.Try(NowMs());
            devices_.Hold();
        }
        confinement_.Arm();
        tellHeld_ = true;  // the window hears the state after every lock
        break;
    case hold::kUnlock:
        if (life_.Unlock())
            LetGo();
        else
            fprintf(stderr,
                    "brask: a window that came back after a death asked to let go before it locked; the "
                    "desktop stays held\n");
        tellHeld_ = true;  // answered: the window knows what is held
        break;
    case hold::kConfine:
        if (ConfinementFits(c_, s_.root, m)) confinement_.Set(m.x, m.y, m.width, m.height);
        tellHeld_ = true;  // answered, taken or refused: the window's wait ends
        break;
    case hold::kFreePointer: confinement_.Clear(); break;
    case hold::kEndEarly: {
        const HoldState was = life_.state();
        if (life_.EarlyHoldEnded()) {
            // The kept keys go first; the ungrab after them.
            out_.Flush(window_.socket());
            LetGo();
        } else if (was == HoldState::CameBack) {
            fprintf(stderr,
                    "brask: a window that came back after a death asked to let go unlocked; the desktop "
                    "stays held\n");
        }
        break;
    }
    case hold::kPong:
    case hold::kHello: break;
    }
    ReportHeld();
}

void Core::FromWindow() {
    hold::Message m;
    for (;;) {
        const Received r = ReceiveFromWindow(window_.socket(), &m);
        if (r == Received::Record) FromWindow(m);
        if (r == Received::Record || r == Received::Refused) continue;
        // The window closed its end: it is ending, or broken.  It has a
        // moment to end by itself.
        if (r == Received::Closed) window_.Hangup(NowMs());
        return;
    }
}

void Core::Event(xcb_generic_event_t* e) {
    // What another client sent (XSendEvent) is nobody's typing and tells of
    // no ungrab: only the server's own events count.
    if (e->response_type & 0x80) return;
    const int type = e->response_type & 0x7f;
    const bool holding = life_.Holding();
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        if (!holding) break;
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        SendInput(type == XCB_KEY_PRESS ? hold::kKeyPress : hold::kKeyRelease, k->detail, k->state, k->time, k->root_x,
                  k->root_y);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        if (!holding || !WindowListens()) break;
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (motionPending_) {
            out_.Put(motion_);
            motionPending_ = false;
        }
        SendInput(type == XCB_BUTTON_PRESS ? hold::kButtonPress : hold::kButtonRelease, b->detail, b->state, b->time,
                  b->root_x, b->root_y);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        if (!holding) break;
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        if (confinement_.Moved(m->root_x, m->root_y)) break;
        if (!WindowListens()) break;
        // Only the last of a run of motions matters.
        motion_ = hold::Message{};
        motion_.kind = hold::kMotion;
        motion_.state = m->state;
        motion_.time = m->time;
        motion_.x = m->root_x;
        motion_.y = m->root_y;
        motionPending_ = true;
        break;
    }
    case XCB_FOCUS_OUT:
    case XCB_FOCUS_IN:
        if (reinterpret_cast<xcb_focus_in_event_t*>(e)->mode == XCB_NOTIFY_MODE_UNGRAB) grabs_.Lost();
        break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        if (reinterpret_cast<xcb_enter_notify_event_t*>(e)->mode == XCB_NOTIFY_MODE_UNGRAB) grabs_.Lost();
        break;
    case XCB_SELECTION_CLEAR:
        fprintf(stderr,
                "brask: another program took this display's instance selection; the lock file still "
                "keeps Brask single\n");
        break;
    case XCB_GE_GENERIC:
        if (devices_.IsHierarchyChange(e) && grabs_.wanted()) devices_.Hold();
        break;
    default: break;  // errors (a barrier the server refused) and the rest
    }
}

void Core::FromServer() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        Event(e);
        WipeKey(e);
        free(e);
    }
    if (motionPending_) {
        out_.Put(motion_);
        motionPending_ = false;
    }
}

void Core::WindowEnded(int status) {
    const bool silent = !window_.spoken() && window_.starts() == 1;
    switch (life_.WindowEnded(silent, window_.adopted())) {
    case AfterEnd::LetGoAndEnd:
        // It never started (or was a test's own): nothing to hold for.
        LetGo();
        status_ = window_.adopted() ? status : (status ? status : 1);
        return;
    case AfterEnd::End: status_ = status; return;
    case AfterEnd::StartAgain: break;
    }
    // Held: the desktop stays held; a new window comes, locked.  Nothing
    // meant for the old one goes to the new one.
    out_.Clear();
    motionPending_ = false;
    const int64_t now = NowMs();
    const int64_t delay = window_.NextStartDelay(now);
    fprintf(stderr, "brask: the window ended (status %d) while the desktop was held; it starts again%s\n", status,
            delay ? " after a pause" : "");
    restartAtMs_ = now + delay;
}

// How long the loop may sleep: until the soonest thing due, or (-1) until
// something comes when nothing is.
int Core::PollTimeout(int64_t now) const {
    int64_t dueMs = INT64_MAX;
    auto due = [&dueMs](int64_t ms) { dueMs = ms < dueMs ? ms : dueMs; };
    if (HoldPending()) due(kRetryEveryMs);
    if (life_.state() == HoldState::Restarting) due(restartAtMs_ - now);
    if (window_.running() && window_.socket() >= 0 && life_.Holding())
        due(lastSignMs_ + (askedAfterMs_ == lastSignMs_ ? kAnswerWithinMs : kQuietMs) - now);
    if (window_.closing()) due(50);
    if (dueMs == INT64_MAX) return -1;
    return dueMs < 0 ? 0 : static_cast<int>(dueMs);
}

// The window quiet for a while: its beat is read; still quiet, it is asked;
// silent past the bound, it is ended (and started again, WindowEnded).
void Core::LookForSignOfLife(int64_t now) {
    if (now - lastSignMs_ < kQuietMs) return;
    lastSignMs_ = window_.LastSign(lastSignMs_, now);
    if (now - lastSignMs_ >= kAnswerWithinMs) {
        fprintf(stderr,
                "brask: the window has not answered for %lld s while the desktop is held; it "
                "is ended and started again\n",
                static_cast<long long>((now - lastSignMs_) / 1000));
        lastSignMs_ = now;
        window_.Kill();
        return;
    }
    if (now - lastSignMs_ >= kQuietMs && askedAfterMs_ != lastSignMs_) {
        askedAfterMs_ = lastSignMs_;
        hold::Message ping{};
        ping.kind = hold::kPing;
        ping.x = ++pingNumber_;
        out_.Put(ping);
    }
}

int Core::Run() {
    const int64_t start = NowMs();
    StartWindow(start);
    if (s_.adoptedWindow >= 0) {
        window_.Adopt(s_.adoptedWindow, start);
    } else if (!window_.Start(s_.locking, start)) {
        fprintf(stderr, "brask: cannot start the window's process\n");
        LetGo();
        return 1;
    }
    const int xFd = xcb_get_file_descriptor(c_);
    while (life_.state() != HoldState::Ended) {
        if (xcb_connection_has_error(c_)) {
            fprintf(stderr, "brask: the connection to the X server broke\n");
            window_.Kill();
            return 1;
        }
        const int64_t now = NowMs();
        if (HoldPending() && now - lastTryMs_ >= kRetryEveryMs) TryToHold(now);
        if (life_.state() == HoldState::Restarting && now >= restartAtMs_) {
            if (window_.Start(true, now))
                StartWindow(now);
            else
                restartAtMs_ = now + 1000;
        }
        if (window_.closing() && now - window_.closedAtMs() >= kEndWithinMs) window_.Kill();
        const bool answering = window_.running() && window_.socket() >= 0;
        if (answering && !life_.Holding()) lastSignMs_ = now;  // unlocked: a hung window holds nothing up
        if (answering && life_.Holding()) LookForSignOfLife(now);

        const bool linked = window_.running() && window_.socket() >= 0;
        if (WindowListens()) out_.Flush(window_.socket());
        pollfd fds[3] = {{xFd, POLLIN, 0}, {signalFd_, POLLIN, 0}, {window_.socket(), POLLIN, 0}};
        if (WindowListens() && !out_.Empty()) fds[2].events |= POLLOUT;
        const int n = ::poll(fds, linked ? 3 : 2, PollTimeout(NowMs()));
        if (n < 0 && errno != EINTR) return 1;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(signalFd_, &info, sizeof info) == sizeof info) {}
        }
        FromServer();
        if (linked && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) FromWindow();
        int status;
        if (window_.Reap(&status)) WindowEnded(status);
        if (WindowListens()) out_.Flush(window_.socket());
    }
    return status_;
}

}  // namespace

int Run(const Start& start) {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    const int signalFd = signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        start.grabs->Drop();
        fprintf(stderr, "brask: cannot watch the window's process\n");
        return 1;
    }
    // Static: no allocation once running, and the outbox is large.
    static Core core(start, signalFd);
    return core.Run();
}

}  // namespace core
