#include "app/stage/CommandLine.h"

#include <cstring>

namespace stage {
namespace {

struct Option {
    const char* name;
    Action action;
};

constexpr Option kOptions[] = {
    {"--lock", Action::Lock},
    {"--help", Action::Help},
    {"--version", Action::Version},
};

}  // namespace

Action ParseCommandLine(int argc, char** argv) {
    if (argc <= 1) return Action::Start;
    // One option at most: every one of them is a whole command.
    if (argc > 2) return Action::Misuse;
    for (const Option& o : kOptions)
        if (std::strcmp(argv[1], o.name) == 0) return o.action;
    return Action::Misuse;
}

const char* Usage() {
    return "Usage: brask [--lock | --help | --version]\n"
           "Locks the X11 desktop until the password is typed.\n"
           "\n"
           "  (no option)  lock now; on the very first start, set the password\n"
           "  --lock       ask the Brask running on this display to lock, and\n"
           "               return once it is unlocked again\n"
           "  --help       print this help and exit\n"
           "  --version    print the version and exit\n";
}

const char* VersionLine() { return "brask " BRASK_VERSION; }

}  // namespace stage
