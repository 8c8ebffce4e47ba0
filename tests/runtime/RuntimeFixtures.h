// Helpers of the runtime tests: scratch folders, files as bytes, environment
// changes undone at the end, and work done in a forked child (as another
// user, or in a mount namespace of its own) whose outcome comes back as text.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "support/ChildProcess.h"

namespace rttest {

inline void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

inline std::string ReadBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "open " + path);
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
}

inline void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    Check(fd >= 0, "create " + path);
    Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write " + path);
    ::close(fd);
    Check(::chmod(path.c_str(), mode) == 0, "chmod " + path);
}

inline std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    Check(d != nullptr, "opendir " + folder);
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
    return names;
}

inline mode_t ModeOf(const std::string& path) {
    struct stat st;
    Check(::lstat(path.c_str(), &st) == 0, "stat " + path);
    return st.st_mode & 07777;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline void RemoveTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        for (const std::string& e : Entries(path)) RemoveTree(path + "/" + e);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// A fresh folder under /tmp, open to other users for reading (so that a child
// running as nobody can reach what it holds), removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        char tmpl[] = "/tmp/rt-test-XXXXXX";
        Check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
        path_ = tmpl;
        Check(::chmod(path_.c_str(), 0755) == 0, "chmod scratch");
    }
    ~ScratchFolder() { RemoveTree(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets or unsets an environment variable until the end of the scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Work in a forked child, as the ordinary user nobody when running as root.
using testsupport::BecomeOrdinaryUser;
using testsupport::ChildOutcome;
using testsupport::InChild;
using testsupport::Nobody;
using testsupport::OrdinaryUid;

}  // namespace rttest
