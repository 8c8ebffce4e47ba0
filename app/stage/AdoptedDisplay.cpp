/*
 * Hands one already open X connection to the first XOpenDisplay call that names its display, and
 * passes other calls to the next definition in search order. AdoptDisplay has to run before that
 * call, and DisplayTaken then tells whether it came.
 */
#include "app/stage/AdoptedDisplay.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace stage {
namespace {

using OpenFunction = Display* (*)(const char*);

Display* adopted = nullptr;
char adoptedName[256];
bool taken = false;

const char* EffectiveName(const char* name) {
    if (name && name[0]) return name;
    const char* env = std::getenv("DISPLAY");
    return env ? env : "";
}

}  // namespace

Display* OpenDisplay(const char* name) {
    static OpenFunction next = nullptr;
    // RTLD_NEXT skips the executable's own XOpenDisplay; calling that one by name here would
    // recurse without end.
    if (!next) next = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    if (!next) {
        std::fprintf(stderr, "brask: libX11's XOpenDisplay is missing: %s\n", dlerror());
        return nullptr;
    }
    return next(name);
}

void AdoptDisplay(Display* display, const char* name) {
    std::snprintf(adoptedName, sizeof adoptedName, "%s", EffectiveName(name));
    adopted = display;
    taken = false;
}

bool DisplayTaken() { return taken; }

}  // namespace stage

// Exported from the executable (see its dynamic list), so that every library
// loaded later binds to this one.
extern "C" Display* XOpenDisplay(const char* name) {
    using namespace stage;
    // Names are compared as text, so with ":0" adopted a call for ":0.0" opens a second
    // connection.
    if (adopted && std::strcmp(EffectiveName(name), adoptedName) == 0) {
        Display* display = adopted;
        adopted = nullptr;
        taken = true;
        return display;
    }
    return OpenDisplay(name);
}
