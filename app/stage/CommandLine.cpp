#include "app/stage/CommandLine.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

namespace stage {
namespace {

constexpr char kShortOptions[] = "+hV";  // '+': stop at the first operand
constexpr int kLock = 'L';               // --lock has no short form
// With a null flag field getopt_long returns the last field. The letter of kLock is absent from
// kShortOptions, so -L is refused although --lock yields the same value.
constexpr option kLongOptions[] = {
    {"lock", no_argument, nullptr, kLock},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

Action ActionOf(int option) {
    switch (option) {
    case kLock: return Action::Lock;
    case 'h': return Action::Help;
    case 'V': return Action::Version;
    }
    return Action::Misuse;
}

// The format must hold exactly one %s, which takes what.
Action Misuse(const char* format, const char* what) {
    std::fputs("brask: ", stderr);
    std::fprintf(stderr, format, what);
    std::fputc('\n', stderr);
    return Action::Misuse;
}

// getopt_long's '?': the option it did not take, as the user wrote it.
Action Refused(char** argv) {
    const char* written = argv[optind - 1];
    const bool isLong = written[0] == '-' && written[1] == '-';
    // glibc leaves optopt at 0 for an unknown long option and sets it to the option's value when a
    // known one was given an argument. For "--lock=5" the name is cut at the equals sign and
    // reported as '--lock'.
    if (isLong && optopt != 0) {
        char name[64];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(std::strcspn(written, "=")), written);
        return Misuse("option '%s' doesn't allow an argument", name);
    }
    if (isLong) return Misuse("unknown option '%s'", written);
    // Short options can share one word, as in -xV, so the letter comes from optopt and not from
    // the word.
    const char shortOption[] = {'-', static_cast<char>(optopt), '\0'};
    return Misuse("unknown option '%s'", shortOption);
}

}  // namespace

Action ParseCommandLine(int argc, char** argv) {
    opterr = 0;  // the messages are ours
    optind = 0;  // glibc: start afresh
    Action action = Action::Start;
    for (int option; (option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
        if (option == '?') return Refused(argv);
        // One option at most: every one of them is a whole command.
        if (action != Action::Start) return Misuse("%s", "one option at a time");
        action = ActionOf(option);
    }
    // Options after an operand are not read: "brask foo --help" complains about 'foo'.
    if (optind < argc) return Misuse("unexpected argument '%s'", argv[optind]);
    return action;
}

const char* Usage() {
    return "Usage: brask [--lock | -h | --help | -V | --version]\n"
           "Locks the X11 desktop or the Wayland session until the password is typed.\n"
           "\n"
           "  (no option)     lock now; on the very first start, set the password\n"
           "  --lock          ask the Brask running on this display to lock, and\n"
           "                  return once it is unlocked again\n"
           "  -h, --help      print this help and exit\n"
           "  -V, --version   print the version and exit\n";
}

// The two strings join at compile time, so BRASK_VERSION must be a string literal.
const char* VersionLine() { return "brask " BRASK_VERSION; }

}  // namespace stage
