#include "app/FirstStart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace stage {
namespace {

// The password file C:\Windows\System\WinBrask.ini of the program's drive C:
// under the user's data folder.
constexpr const char* kPasswordFile = "/brask/drive_c/Windows/System/WinBrask.ini";

const char* HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
}

// Belongs to this user, and neither the group nor others may write it.
bool OwnersAlone(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

bool PasswordFilePath(char* path, int size) {
    int n;
    // A relative $XDG_DATA_HOME is invalid and ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        n = std::snprintf(path, static_cast<size_t>(size), "%s%s", data, kPasswordFile);
    } else {
        const char* home = HomeFolder();
        if (!home) return false;
        n = std::snprintf(path, static_cast<size_t>(size), "%s/.local/share%s", home, kPasswordFile);
    }
    return n >= 0 && n < size;
}

PasswordFileAtStart LookAtPasswordFile() {
    char path[4096];
    if (!PasswordFilePath(path, sizeof path)) return PasswordFileAtStart::Doubtful;
    struct stat st;
    if (::lstat(path, &st) != 0) return errno == ENOENT ? PasswordFileAtStart::Missing : PasswordFileAtStart::Doubtful;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !OwnersAlone(st) || ::access(path, R_OK) != 0)
        return PasswordFileAtStart::Doubtful;
    *std::strrchr(path, '/') = '\0';
    if (::stat(path, &st) != 0 || !OwnersAlone(st)) return PasswordFileAtStart::Doubtful;
    return PasswordFileAtStart::Private;
}

int OpenPrivatePasswordFile() {
    char path[4096];
    if (LookAtPasswordFile() != PasswordFileAtStart::Private || !PasswordFilePath(path, sizeof path)) return -1;
    // Without blocking, in case something else has taken the name since:
    // what was opened is looked at again.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && OwnersAlone(st)) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace stage
