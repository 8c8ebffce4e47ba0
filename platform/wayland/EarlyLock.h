// The session locked before anything slow is loaded, for a start that is
// about to lock: the desktops copied, the lock asked for, every lock surface
// showing its output's copy.  Handed over to the system services once they
// exist, which draw the window on it.
#pragma once

#include <QImage>
#include <QObject>

#include <map>
#include <memory>

namespace wayland {

class Connection;
class SessionLock;
struct Output;

class EarlyLock : public QObject {
    Q_OBJECT
public:
    explicit EarlyLock(Connection& connection);
    ~EarlyLock() override;

    // Copies the desktops and asks for the lock; waits for the answer
    // timeoutMs at most.  Whether the compositor locked the session.
    bool Take(int timeoutMs);
    // The lock (whatever became of it) and the copies, for the services.
    std::unique_ptr<SessionLock> HandOver();
    const std::map<const Output*, QImage>& desktops() const { return desktops_; }

private:
    Connection& connection_;
    std::unique_ptr<SessionLock> lock_;
    std::map<const Output*, QImage> desktops_;
};

}  // namespace wayland
