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

#include "app/stage/Confinement.h"
#include "app/stage/Devices.h"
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

// The window is asked whether it answers while the desktop is held, seldom
// enough to cost nothing idle.
constexpr int64_t kPingEveryMs = 3000;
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
          signalFd_(signalFd) {
        early_ = s.locking;
        if (early_) confinement_.Arm();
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
    bool Holding() const { return locked_ || early_; }
    // Something wanted is not held yet: tried again about every millisecond.
    bool HoldPending() const { return grabs_.Pending() || (grabs_.wanted() && !devices_.allHeld()); }
    void TryToHold(int64_t now);
    void Send(hold::Kind kind, uint8_t detail, uint16_t state, uint32_t time, int32_t x, int32_t y);
    void ReportHeld();
    void FromWindow();
    void FromWindow(const hold::Message& m);
    void FromServer();
    void Event(xcb_generic_event_t* e);
    void WindowEnded(int status);
    void LetGo();
    int PollTimeout(int64_t now) const;

    Start s_;
    xcb_connection_t* c_;
    Grabs& grabs_;
    Confinement confinement_;
    Devices devices_;
    WindowProcess window_;
    int signalFd_;
    Outbox out_;
    bool early_ = false;       // holding from the start, before the window said
    bool locked_ = false;      // the window asked for the lock
    bool ready_ = false;       // the window has spoken: it takes input
    uint8_t reported_ = 0xff;  // the held flags last told to the window
    int64_t lastTryMs_ = 0;
    int64_t nextPingMs_ = 0;
    int32_t pingNumber_ = 0;
    int64_t lastAnswerMs_ = 0;
    int64_t restartAtMs_ = -1;
    int64_t endingSinceMs_ = -1;  // the window closed its socket then
    bool ended_ = false;
    int status_ = 0;
    bool motionPending_ = false;
    hold::Message motion_{};
};

void Core::Send(hold::Kind kind, uint8_t detail, uint16_t state, uint32_t time, int32_t x, int32_t y) {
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
    if (flags == reported_) return;
    reported_ = flags;
    hold::Message m{};
    m.kind = hold::kHeld;
    m.detail = flags;
    // Ahead of queued input only when nothing waits: the order of what the
    // window hears is the order of what happened.
    out_.Put(m);
}

void Core::LetGo() {
    devices_.LetGo();
    grabs_.Drop();
    confinement_.Clear();
    confinement_.Disarm();
    locked_ = early_ = false;
}

void Core::FromWindow(const hold::Message& m) {
    window_.Spoke();
    lastAnswerMs_ = NowMs();
    // The window hands input to its widgets when it can take it.
    ready_ = true;
    switch (m.kind) {
    case hold::kLock:
        locked_ = true;
        early_ = false;
        ready_ = true;
        if (!grabs_.wanted()) {
            grabs_.Want(NowMs());
            grabs_.Try(NowMs());
            devices_.Hold();
        }
        confinement_.Arm();
        reported_ = 0xff;  // the window hears the state after every lock
        break;
    case hold::kUnlock:
        LetGo();
        ready_ = true;
        reported_ = 0xff;  // answered, so that the window knows both are free
        break;
    case hold::kConfine:
        if (ConfinementFits(c_, s_.root, m)) confinement_.Set(m.x, m.y, m.width, m.height);
        reported_ = 0xff;  // answered, taken or refused: the window's wait ends
        break;
    case hold::kFreePointer: confinement_.Clear(); break;
    case hold::kEndEarly:
        // The kept keys go first; the ungrab after them.
        if (early_ && !locked_) {
            out_.Flush(window_.socket());
            LetGo();
        }
        break;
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
        if (r == Received::Closed) {
            // The window closed its end: it is ending, or broken.  It has a
            // moment to end by itself.
            window_.Hangup();
            if (endingSinceMs_ < 0) endingSinceMs_ = NowMs();
        }
        return;
    }
}

void Core::Event(xcb_generic_event_t* e) {
    // What another client sent (XSendEvent) is nobody's typing and tells of
    // no ungrab: only the server's own events count.
    if (e->response_type & 0x80) return;
    const int type = e->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        if (!Holding()) break;
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        Send(type == XCB_KEY_PRESS ? hold::kKeyPress : hold::kKeyRelease, k->detail, k->state, k->time, k->root_x,
             k->root_y);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        if (!Holding() || !ready_) break;
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (motionPending_) {
            out_.Put(motion_);
            motionPending_ = false;
        }
        Send(type == XCB_BUTTON_PRESS ? hold::kButtonPress : hold::kButtonRelease, b->detail, b->state, b->time,
             b->root_x, b->root_y);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        if (!Holding()) break;
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        if (confinement_.Moved(m->root_x, m->root_y)) break;
        if (!ready_) break;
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
    reported_ = 0xff;
    ready_ = false;
    if (window_.adopted()) {
        LetGo();
        ended_ = true;
        status_ = status;
        return;
    }
    if (!window_.spoken() && window_.starts() == 1) {
        // It never started: nothing to hold for.
        LetGo();
        ended_ = true;
        status_ = status ? status : 1;
        return;
    }
    if (!Holding()) {
        ended_ = true;
        status_ = status;
        return;
    }
    // Held: the desktop stays held; a new window comes, locked.
    locked_ = false;
    early_ = true;
    out_.Clear();
    const int64_t now = NowMs();
    const int64_t delay = window_.NextStartDelay(now);
    fprintf(stderr, "brask: the window ended (status %d) while the desktop was held; it starts again%s\n", status,
            delay ? " after a pause" : "");
    restartAtMs_ = now + delay;
}

int Core::PollTimeout(int64_t now) const {
    int64_t t = 1000;
    if (HoldPending()) t = kRetryEveryMs;
    if (restartAtMs_ >= 0) t = restartAtMs_ - now < t ? restartAtMs_ - now : t;
    if (window_.running() && Holding()) {
        t = nextPingMs_ - now < t ? nextPingMs_ - now : t;
        const int64_t unanswered = lastAnswerMs_ + kAnswerWithinMs - now;
        t = unanswered < t ? unanswered : t;
    }
    if (endingSinceMs_ >= 0) t = t > 50 ? 50 : t;
    return t < 0 ? 0 : static_cast<int>(t);
}

int Core::Run() {
    const int64_t start = NowMs();
    if (s_.adoptedWindow >= 0) {
        window_.Adopt(s_.adoptedWindow, start);
    } else if (!window_.Start(s_.locking, start)) {
        fprintf(stderr, "brask: cannot start the window's process\n");
        LetGo();
        return 1;
    }
    lastAnswerMs_ = start;
    nextPingMs_ = start + kPingEveryMs;
    const int xFd = xcb_get_file_descriptor(c_);
    while (!ended_) {
        if (xcb_connection_has_error(c_)) {
            fprintf(stderr, "brask: the connection to the X server broke\n");
            window_.Kill();
            return 1;
        }
        const int64_t now = NowMs();
        if (HoldPending() && now - lastTryMs_ >= kRetryEveryMs) TryToHold(now);
        if (restartAtMs_ >= 0 && now >= restartAtMs_) {
            restartAtMs_ = -1;
            if (window_.Start(true, now)) {
                lastAnswerMs_ = now;
                nextPingMs_ = now + kPingEveryMs;
            } else {
                restartAtMs_ = now + 1000;
            }
        }
        if (endingSinceMs_ >= 0 && window_.running() && now - endingSinceMs_ >= kEndWithinMs) window_.Kill();
        const bool answering = window_.running() && window_.socket() >= 0;
        if (answering && !Holding()) lastAnswerMs_ = now;  // unlocked: a hung window holds nothing up
        if (answering && Holding() && now - lastAnswerMs_ >= kAnswerWithinMs) {
            fprintf(stderr,
                    "brask: the window has not answered for %lld s while the desktop is held; it "
                    "is ended and started again\n",
                    static_cast<long long>((now - lastAnswerMs_) / 1000));
            lastAnswerMs_ = now;
            window_.Kill();
        }
        if (answering && Holding() && now >= nextPingMs_) {
            nextPingMs_ = now + kPingEveryMs;
            Send(hold::kPing, 0, 0, 0, ++pingNumber_, 0);
        }

        const bool linked = window_.running() && window_.socket() >= 0;
        if (linked && ready_) out_.Flush(window_.socket());
        pollfd fds[3] = {{xFd, POLLIN, 0}, {signalFd_, POLLIN, 0}, {window_.socket(), POLLIN, 0}};
        if (linked && ready_ && !out_.Empty()) fds[2].events |= POLLOUT;
        const int n = ::poll(fds, linked ? 3 : 2, PollTimeout(NowMs()));
        if (n < 0 && errno != EINTR) return 1;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(signalFd_, &info, sizeof info) == sizeof info) {}
        }
        FromServer();
        if (linked && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) FromWindow();
        int status;
        if (window_.Reap(&status)) {
            endingSinceMs_ = -1;
            WindowEnded(status);
        }
        if (window_.running() && ready_ && window_.socket() >= 0) out_.Flush(window_.socket());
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
