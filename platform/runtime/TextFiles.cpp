// Text files: reading lines as the classic Line Input does, and replacing a
// file whole so that a crash leaves the old content or the new, nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/runtime/Runtime.h"

namespace rt {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

constexpr char TempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TempSuffixLength = 6;
// A temporary file left by a writer that died is removed by a later
// replacement once nobody holds it and it is at least this old.
constexpr time_t StaleTempAge = 60;

std::string RandomSuffix() {
    unsigned char raw[TempSuffixLength];
    if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        static unsigned counter = 0;
        unsigned long long seed = static_cast<unsigned long long>(getpid()) * 1000003ULL + ++counter +
                                  static_cast<unsigned long long>(std::time(nullptr)) * 7919ULL;
        for (auto& r : raw) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            r = static_cast<unsigned char>(seed >> 33);
        }
    }
    std::string s;
    for (unsigned char r : raw) s.push_back(TempAlphabet[r % (sizeof TempAlphabet - 1)]);
    return s;
}

// Whether entry is a temporary name of ours for the file named name:
// ".<name>.XXXXXX".
bool IsTempNameFor(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + TempSuffixLength || entry.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i)
        if (std::string_view(TempAlphabet).find(entry[i]) == std::string_view::npos) return false;
    return true;
}

void RemoveStaleTemps(int folderFd, const std::string& name, const std::string& own) {
    const int listFd = ::dup(folderFd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    ::rewinddir(dir);
    const time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == own || !IsTempNameFor(entry, name)) continue;
        Fd fd(::openat(folderFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) continue;
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < StaleTempAge) continue;
        // A writer holds its temporary file locked until it is renamed.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(folderFd, entry.c_str(), 0);
    }
    ::closedir(dir);
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What makes a file or folder not this user's alone ("" when nothing does).
std::string NotOwnersAlone(const struct stat& st, const std::string& what) {
    if (st.st_uid != ::geteuid()) return what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return what + " may be written by other users (mode " + Octal(st.st_mode) + ")";
    return "";
}

[[noreturn]] void Untrusted(const std::string& why) {
    throw Error(ErrPathFileAccess, ErrorDescription(ErrPathFileAccess), why + ", so it is not used");
}

// The folder path is named in must be this user's alone.
void CheckFolderPrivate(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return;  // the operation itself says what is missing
    const std::string why = NotOwnersAlone(st, "its folder " + folder);
    if (!why.empty()) Untrusted(why);
}

}  // namespace

std::vector<AnsiLine> ReadAnsiLines(const std::string& path, std::size_t maxLines, std::size_t maxLineBytes,
                                    FileTrust trust) {
    if (path.empty()) throw Error(ErrBadFileName);
    // Only a regular file is opened at all: a FIFO would block the open, a
    // device could feed bytes for ever or act on being opened.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw ErrorFromErrno(errno, path);
    const auto check = [](const struct stat& s) {
        if (S_ISDIR(s.st_mode)) throw Error(ErrPathFileAccess, ErrorDescription(ErrPathFileAccess), "Is a directory");
        if (!S_ISREG(s.st_mode))
            throw Error(ErrPathFileAccess, ErrorDescription(ErrPathFileAccess), "Not a regular file");
    };
    check(st);
    // Opened without blocking, in case something else has taken the name
    // since; what was opened is checked again.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw ErrorFromErrno(errno, path);
    if (::fstat(fd.get(), &st) != 0) throw ErrorFromErrno(errno);
    check(st);
    if (trust == FileTrust::OwnerOnly) {
        const std::string why = NotOwnersAlone(st, "it");
        if (!why.empty()) Untrusted(why);
        std::string folder, name;
        SplitPath(path, folder, name);
        CheckFolderPrivate(folder);
    }

    // Read a block at a time until the lines asked for are complete, a line
    // runs past its bound or the file ends: whatever follows is never read.
    std::vector<AnsiLine> lines;
    AnsiLine line;
    bool afterCr = false;  // a LF right after a CR belongs to that line end
    bool done = maxLines == 0;
    char buf[4096];
    while (!done) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            explicit_bzero(buf, sizeof buf);
            for (auto& l : lines) Wipe(l.bytes);
            Wipe(line.bytes);
            throw Error(ErrDeviceIO, ErrorDescription(ErrDeviceIO), std::strerror(e));
        }
        for (ssize_t i = 0; i < n && !done; ++i) {
            const char c = buf[i];
            if (afterCr) {
                afterCr = false;
                if (c == '\n') continue;
            }
            if (c == '\r') {
                lines.push_back(std::move(line));
                line = AnsiLine{};
                afterCr = true;
                done = lines.size() == maxLines;
            } else if (line.bytes.size() == maxLineBytes) {
                line.cut = true;
                done = true;
            } else {
                AppendWiping(line.bytes, c);
            }
        }
    }
    explicit_bzero(buf, sizeof buf);
    if (line.cut || (!done && !line.bytes.empty())) lines.push_back(std::move(line));
    return lines;
}

void ReplaceFileAtomically(const std::string& path, const std::string& bytes, FileTrust trust) {
    std::string folder, name;
    SplitPath(path, folder, name);
    if (name.empty() || name == "." || name == "..") throw Error(ErrBadFileName);
    if (trust == FileTrust::OwnerOnly) CheckFolderPrivate(folder);

    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) {
        const int e = errno;
        throw e == ENOENT || e == ENOTDIR ? Error(ErrPathNotFound) : ErrorFromErrno(e);
    }
    struct stat st;
    if (::fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw Error(ErrPathFileAccess, ErrorDescription(ErrPathFileAccess), "Is a directory");

    // The temporary file: a fresh name in the same folder, made exclusively.
    std::string temp;
    int tempFd = -1;
    for (int attempt = 0; attempt < 100 && tempFd < 0; ++attempt) {
        temp = "." + name + "." + RandomSuffix();
        tempFd = ::openat(folderFd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (tempFd < 0 && errno != EEXIST) throw ErrorFromErrno(errno, path);
    }
    if (tempFd < 0) throw Error(ErrPathFileAccess);
    Fd fd(tempFd);

    const auto fail = [&](const Error& error) {
        ::unlinkat(folderFd.get(), temp.c_str(), 0);
        throw error;
    };
    // Held until the rename, so that no other writer takes it for a leftover.
    ::flock(fd.get(), LOCK_EX);
    if (::fchmod(fd.get(), 0600) != 0) fail(ErrorFromErrno(errno));

    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(ErrorFromErrno(errno));
        }
        if (n == 0) fail(Error(ErrDeviceIO));
        done += static_cast<size_t>(n);
    }
    // A file system that cannot flush (EINVAL) has nothing to flush.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) fail(ErrorFromErrno(errno));

    if (::renameat(folderFd.get(), temp.c_str(), folderFd.get(), name.c_str()) != 0) {
        const int e = errno;
        // The folder or the temporary file gone from under us is not a
        // missing file: the caller treats that one as "no file to read".
        if (e == ENOENT)
            fail(ErrorFromErrno(ENOENT, path).Number() == ErrPathNotFound ? Error(ErrPathNotFound)
                                                                          : Error(ErrPathFileAccess));
        fail(ErrorFromErrno(e));
    }
    // The new name is in place; flushing the folder makes the rename last.
    // Its failure cannot undo the replacement and is not reported.
    ::fsync(folderFd.get());
    fd.Close();

    RemoveStaleTemps(folderFd.get(), name, temp);
}

}  // namespace rt
