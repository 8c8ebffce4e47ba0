/*
 * Loads a shared library that lies at a fixed place relative to the running executable and looks
 * up one entry in it. The first path that exists settles the result: if loading or the lookup
 * fails there, no later place is tried. *error is written only on failure.
 */
#include "app/stage/ProgramLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace stage {
namespace {

// Where the libraries lie, relative to the executable's folder, in the order
// they are tried.
constexpr const char* kPlaces[] = {
    "/../lib/brask/",  // installed
    "/",               // the build tree
};

// Static, because *error points into it after the return; the next failure overwrites it.
char errorLine[8400];

// The folder of the running executable, without a trailing slash.
bool ExecutableFolder(char* folder, size_t size) {
    // readlink writes no terminator, so one byte is kept for it.
    const ssize_t n = ::readlink("/proc/self/exe", folder, size - 1);
    if (n <= 0) return false;
    folder[n] = '\0';
    char* slash = std::strrchr(folder, '/');
    if (!slash) return false;
    *slash = '\0';
    return true;
}

}  // namespace

void* LoadProgramEntry(const char* name, const char** error) { return LoadLibraryEntry("libbrask.so", name, error); }

void* LoadLibraryEntry(const char* fileName, const char* name, const char** error) {
    char folder[4096];
    if (!ExecutableFolder(folder, sizeof folder)) {
        *error = "cannot find the program library: the executable's folder is unknown";
        return nullptr;
    }
    // For an executable in /opt/x/bin this tries /opt/x/bin/../lib/brask/ first, then /opt/x/bin/.
    for (const char* place : kPlaces) {
        char path[4200];
        std::snprintf(path, sizeof path, "%s%s%s", folder, place, fileName);
        struct stat st;
        if (::stat(path, &st) != 0) continue;
        // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first
        // call.
        void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::snprintf(errorLine, sizeof errorLine, "cannot load the program library %s: %s", fileName, ::dlerror());
            *error = errorLine;
            return nullptr;
        }
        void* entry = ::dlsym(library, name);
        if (!entry) {
            std::snprintf(errorLine, sizeof errorLine, "the program library %s has no entry %s", path, name);
            *error = errorLine;
        }
        return entry;
    }
    std::snprintf(errorLine, sizeof errorLine, "cannot find the program library %s beside %s", fileName, folder);
    *error = errorLine;
    return nullptr;
}

}  // namespace stage
