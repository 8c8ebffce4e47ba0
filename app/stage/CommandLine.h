// The command line of brask.  Only a plain start may lock; an option that
// prints never opens the display or touches the password file.
#pragma once

namespace stage {

enum class Action {
    Start,     // no arguments: lock (or set the first password)
    Lock,      // --lock: ask the running instance to lock
    Help,      // --help: the usage on stdout, status 0
    Version,   // --version: "brask 1.0", status 0
    Misuse,    // anything else: the usage on stderr, status 2
};

Action ParseCommandLine(int argc, char** argv);

// The usage text, ending in a newline.
const char* Usage();
// "brask 1.0"
const char* VersionLine();

}  // namespace stage
