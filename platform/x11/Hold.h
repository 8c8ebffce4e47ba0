// An active grab that must hold while it is wanted: tried at once, then for
// about a second within the call, then from a timer until it holds.  One
// line on stderr when the wait passes a second, one more when it finally
// holds.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace x11 {

class Hold : public QObject {
    Q_OBJECT
public:
    // what: "keyboard" or "pointer"; attempt: one try, the X grab status
    // (-1 for no answer).
    Hold(const char* what, std::function<int()> attempt);

    // Wants the grab from now on; waitInCall: keep trying for up to a
    // second before returning.
    void Want(bool waitInCall);
    // Tries again now if wanted (after something dropped the grab).
    void Retake() { Take(false); }
    // Wants it no more; the caller ungrabs.
    void Drop();
    // The grab is gone (the server ended it); taken again at once.
    void Lost();

    bool wanted() const { return wanted_; }
    bool held() const { return held_; }

signals:
    // The grab holds now; fresh: it did not just before.
    void Taken(bool fresh);

private:
    void Take(bool waitInCall);

    const char* what_;
    std::function<int()> attempt_;
    bool wanted_ = false;
    bool held_ = false;
    bool failing_ = false;
    bool reported_ = false;
    int lastStatus_ = 0;
    std::chrono::steady_clock::time_point failingSince_;
    QTimer timer_;
};

}  // namespace x11
