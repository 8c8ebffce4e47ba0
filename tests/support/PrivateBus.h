// A private D-Bus bus for the tests: dbus-daemon with a configuration of its
// own (any client may own any name and call anything), stopped when the
// object goes.  As a "system" bus it stands in for the machine's own, which
// the tests never touch.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateBus {
public:
    enum class Kind { System, Session };
    explicit PrivateBus(Kind kind = Kind::System);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return pid_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string folder_;
    std::string address_;
};

}  // namespace testsupport
