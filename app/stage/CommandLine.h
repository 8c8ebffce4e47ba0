// The command line of brask, as getopt_long reads it (long options may be
// abbreviated).  Only a plain start may lock; an option that prints never
// opens the display or touches the password file.
#pragma once

namespace stage {

enum class Action {
    Start,    // no arguments: lock (or set the first password)
    Lock,     // --lock: ask the running instance to lock
    Help,     // -h, --help: the usage on stdout, status 0
    Version,  // -V, --version: "brask 1.0", status 0
    Misuse,   // anything else: the usage on stderr, status 2
};

// On misuse, first says what was wrong on one line of stderr ("brask:
// unknown option '--x'"), for the usage to follow.
Action ParseCommandLine(int argc, char** argv);

// The usage text, ending in a newline.
const char* Usage();
// "brask 1.0"
const char* VersionLine();

}  // namespace stage
