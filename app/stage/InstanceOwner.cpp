#include "app/stage/InstanceOwner.h"

#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace stage {
namespace {

// The real uid of pid, from its status (readable by every user).
bool RealUid(pid_t pid, uid_t* uid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f) return false;
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        unsigned value;
        found = sscanf(line, "Uid: %u", &value) == 1;
        if (found) *uid = static_cast<uid_t>(value);
    }
    fclose(f);
    return found;
}

// The executable of pid ("self" for ours); false when it cannot be read.
bool Executable(const char* pid, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%s/exe", pid);
    const ssize_t n = readlink(link, out, size - 1);
    if (n <= 0) return false;
    out[n] = '\0';
    return true;
}

bool SameName(const char* pid) {
    char theirs[64] = {}, ours[64] = {}, path[64];
    snprintf(path, sizeof path, "/proc/%s/comm", pid);
    FILE* f = fopen(path, "re");
    FILE* g = fopen("/proc/self/comm", "re");
    const bool read = f && g && fgets(theirs, sizeof theirs, f) && fgets(ours, sizeof ours, g);
    if (f) fclose(f);
    if (g) fclose(g);
    return read && strcmp(theirs, ours) == 0;
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

x11::Owner ClassifyInstanceOwner(pid_t pid) {
    uid_t uid;
    if (pid == getpid() || !RealUid(pid, &uid)) return x11::Owner::Impostor;
    char number[16], theirs[PATH_MAX], ours[PATH_MAX];
    snprintf(number, sizeof number, "%d", static_cast<int>(pid));
    const bool readable = Executable(number, theirs, sizeof theirs);
    if (!Executable("self", ours, sizeof ours)) return x11::Owner::Impostor;
    if (uid == geteuid()) {
        // A Brask of ours hides its memory, and its executable with it, from
        // all but root.
        const bool ourProgram = readable ? strcmp(theirs, ours) == 0 : SameName(number);
        return ourProgram ? x11::Owner::SameProgram : x11::Owner::Impostor;
    }
    if (readable && strcmp(BaseName(theirs), BaseName(ours)) != 0) return x11::Owner::Impostor;
    return x11::Owner::OtherUsersProgram;
}

void UserOf(pid_t pid, char* out, size_t size) {
    uid_t uid;
    if (!RealUid(pid, &uid)) {
        snprintf(out, size, "unknown");
        return;
    }
    const passwd* account = getpwuid(uid);
    if (account && account->pw_name && account->pw_name[0])
        snprintf(out, size, "%s", account->pw_name);
    else
        snprintf(out, size, "uid %u", static_cast<unsigned>(uid));
}

}  // namespace stage
