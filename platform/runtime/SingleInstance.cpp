// One instance per user and scope: an exclusive flock on a lock file that the
// process keeps open until it ends; the kernel drops the lock with the
// process, however it ends.
#include "platform/runtime/SingleInstance.h"

#include "platform/runtime/PlainName.h"

#include "platform/runtime/RuntimeFolder.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {
namespace {

constexpr std::size_t kPathSize = 4096;

// The lock files this process holds, with the descriptors it keeps open.
struct Held {
    pid_t pid;
    int fd;
    char file[kPathSize];
};
constexpr int kMaxHeld = 16;
Held held[kMaxHeld];
int heldCount = 0;
pthread_mutex_t heldMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

bool AcquireSingleInstance(const char* name, const char* scope) {
    char safeName[256], safeScope[256];
    PlainName(name && name[0] ? name : "instance", safeName, sizeof safeName);
    ShortPlainName(scope ? scope : "", safeScope, sizeof safeScope);
    char folder[kPathSize];
    if (!PrivateRuntimeFolder(safeName, folder, sizeof folder)) return true;
    char file[kPathSize];
    const int n = std::snprintf(file, sizeof file, "%s/%s-%s.lock", folder, safeName, safeScope);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof file) return true;

    pthread_mutex_lock(&heldMutex);
    bool result = true;
    bool known = false;
    for (int i = 0; i < heldCount; ++i)
        // A child made by fork inherits the table but not the right to the lock.
        if (held[i].pid == ::getpid() && std::strcmp(held[i].file, file) == 0) known = true;
    if (!known) {
        const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int e = errno;
                ::close(fd);
                result = e != EWOULDBLOCK;
            } else if (heldCount < kMaxHeld) {
                held[heldCount].pid = ::getpid();
                held[heldCount].fd = fd;
                std::snprintf(held[heldCount].file, kPathSize, "%s", file);
                ++heldCount;
            }
            // (Past the table's end the descriptor still stays open, and so
            // the lock held: it is only not known to a later call.)
        }
    }
    pthread_mutex_unlock(&heldMutex);
    return result;
}

bool DisplayScope(const char* display, char* out, std::size_t size) {
    if (!display) display = "";
    const char* colon = std::strrchr(display, ':');
    const char* number = colon ? colon + 1 : nullptr;
    std::size_t digits = 0;
    if (number)
        while (number[digits] >= '0' && number[digits] <= '9') ++digits;
    const char* rest = number ? number + digits : nullptr;
    bool wellFormed = digits > 0 && (*rest == '\0' || *rest == '.');
    if (wellFormed && *rest == '.') {
        std::size_t screen = 1;
        while (rest[screen] >= '0' && rest[screen] <= '9') ++screen;
        wellFormed = screen > 1 && rest[screen] == '\0';
    }
    int n;
    if (!wellFormed) {
        n = std::snprintf(out, size, "%s", display);
    } else {
        std::size_t hostLength = static_cast<std::size_t>(colon - display);
        // "unix:0" is the local socket, as ":0" is.
        if (hostLength == 4 && std::strncmp(display, "unix", 4) == 0) hostLength = 0;
        n = std::snprintf(out, size, "%.*s:%.*s", static_cast<int>(hostLength), display, static_cast<int>(digits),
                          number);
    }
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace rt
