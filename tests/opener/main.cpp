// A stand-in for a program that Brask starts (the desktop's opener), run from
// a copy in a folder of its own: it records what it was started with in that
// folder and ends.  `args`, then `env` (NUL-separated), then `fds` (one line
// "N TARGET" for each descriptor it holds), then an empty `done`, each
// written whole before it appears.  Nothing of the test reaches it but its
// place: no argument, no variable of the test's own.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

std::string folder;

bool WriteWhole(const char* name, const std::string& bytes) {
    const std::string path = folder + "/" + name, temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "we");
    if (!f) return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written && rename(temp.c_str(), path.c_str()) == 0;
}

// The descriptors as they were at the start: the listing's own is left out.
std::string Descriptors() {
    std::string lines;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "unreadable\n";
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = atoi(e->d_name);
        if (fd == own) continue;
        char target[PATH_MAX] = "";
        const ssize_t n = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target - 1);
        if (n > 0) target[n] = '\0';
        lines += std::to_string(fd) + " " + target + "\n";
    }
    closedir(dir);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else opens a descriptor.
    const std::string fds = Descriptors();
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    folder.assign(self, strrchr(self, '/') - self);
    std::string args, env;
    for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + '\0';
    for (char** e = environ; *e; ++e) env += std::string(*e) + '\0';
    return WriteWhole("args", args) && WriteWhole("env", env) && WriteWhole("fds", fds) && WriteWhole("done", "") ? 0
                                                                                                                  : 1;
}
