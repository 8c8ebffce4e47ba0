// A private D-Bus bus for the tests, stopped when the object goes: the one
// place the tests start dbus-daemon.
//  * System, Session: a configuration of its own (any client may own any name
//    and call anything); as a "system" bus it stands in for the machine's
//    own, which the tests never touch.
//  * Desktop: the distribution's own session configuration, which starts
//    the services a desktop panel asks for, as a desktop's session bus does,
//    with a runtime folder of their own (XDG_RUNTIME_DIR): two such buses at
//    once never share a service's socket (the accessibility bus's is there,
//    else in ~/.cache, the same for every bus); and a home of their own
//    (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME), so that what they keep (the
//    accessibility switch) is never the user's and can be written by
//    whoever runs the tests.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateBus {
public:
    enum class Kind { System, Session, Desktop };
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
