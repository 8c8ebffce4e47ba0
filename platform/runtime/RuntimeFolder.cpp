#include "platform/runtime/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace rt {
namespace {

bool IsOwnPrivateFolder(const char* folder) {
    struct stat st;
    return ::lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

bool Written(int n, std::size_t size) { return n > 0 && static_cast<std::size_t>(n) < size; }

// Makes folder 0700 unless it is there; true when it is ours and closed.
bool MakeOwn(const char* folder) {
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
    return IsOwnPrivateFolder(folder);
}

}  // namespace

bool PrivateRuntimeFolder(const char* name, char* folder, std::size_t size) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsOwnPrivateFolder(runtime) &&
        Written(std::snprintf(folder, size, "%s", runtime), size))
        return true;
    // /tmp is shared: the folder must be ours and closed to others, or
    // someone else could hold our lock or answer in our place.
    const unsigned uid = static_cast<unsigned>(::geteuid());
    if (Written(std::snprintf(folder, size, "/tmp/%s-%u", name, uid), size) && MakeOwn(folder)) return true;
    // Another user made that first: the home folder is ours alone.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return false;
    char cache[4096];
    if (!Written(std::snprintf(cache, sizeof cache, "%s/.cache", home), sizeof cache)) return false;
    struct stat st;
    if (::lstat(cache, &st) != 0) {
        if (::mkdir(cache, 0700) != 0 && errno != EEXIST) return false;
        if (::lstat(cache, &st) != 0) return false;
    }
    // A .cache that another user could write to would let them replace ours.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) return false;
    return Written(std::snprintf(folder, size, "%s/%s-%u", cache, name, uid), size) && MakeOwn(folder);
}

}  // namespace rt
