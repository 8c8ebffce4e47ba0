// One instance per user and scope: an exclusive flock on a lock file that the
// process keeps open until it ends; the kernel drops the lock with the
// process, however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/runtime/Runtime.h"

namespace rt {
namespace {

std::string Sanitise(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        out.push_back(plain ? static_cast<char>(c) : '_');
    }
    return out;
}

bool IsOwnPrivateFolder(const std::string& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

// The folder for lock files, or "" when there is none fit for it.
std::string LockFolder(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
    }
    // /tmp is shared: the folder must be ours and closed to others, or
    // someone else could hold our lock.
    const std::string folder = "/tmp/" + name + "-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return IsOwnPrivateFolder(folder) ? folder : "";
}

struct Held {
    pid_t pid;
    int fd;
};
std::mutex heldMutex;
std::map<std::string, Held> held;  // lock file -> the descriptor this process keeps

}  // namespace

bool AcquireSingleInstance(const std::string& name, const std::string& scope) {
    const std::string safeName = Sanitise(name.empty() ? std::string("instance") : name);
    const std::string folder = LockFolder(safeName);
    if (folder.empty()) return true;
    const std::string file = folder + "/" + safeName + "-" + Sanitise(scope) + ".lock";

    std::lock_guard<std::mutex> guard(heldMutex);
    const auto it = held.find(file);
    // A child made by fork inherits the table but not the right to the lock.
    if (it != held.end() && it->second.pid == ::getpid()) return true;

    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        return e != EWOULDBLOCK;
    }
    held[file] = Held{::getpid(), fd};
    return true;
}

}  // namespace rt
