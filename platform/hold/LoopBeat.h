// The event loop's beat, for the process that holds the desktop: every time
// the loop of the main thread wakes, the time (CLOCK_MONOTONIC, in
// milliseconds) goes into a page of memory that process shares with this
// one.  While the beat moves, that process sees the window live without
// asking it (a ping over the socket, answered by HoldLink), so that neither
// wakes the other while the window is at rest; once it stands still the
// window is asked, and one that stays silent is ended and started again.
// Only the main thread's loop beats: a thread of its own that still runs
// (the accessibility bridge's, say) says nothing of the window.
#pragma once

#include <QObject>
#include <cstdint>

namespace hold {

class LoopBeat : public QObject {
    Q_OBJECT
public:
    // fd: the shared page's descriptor, owned from now on (closed once
    // mapped); -1 for none, and then nothing beats.  Needs the application
    // object: its loop is the one that beats.
    explicit LoopBeat(int fd, QObject* parent = nullptr);
    ~LoopBeat() override;

    bool beating() const { return page_ != nullptr; }

private:
    void Beat();

    int64_t* page_ = nullptr;
};

}  // namespace hold
