// Drive C: as a per-user folder, and the mapping of classic paths onto it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/runtime/Runtime.h"

namespace rt {
namespace {

// The program's folder under the user's data folder; drive C: is its
// drive_c.  Unset: the name the program was started under.
std::string& ProgramFolder() {
    static std::string folder;
    return folder;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

// Not QStandardPaths::GenericDataLocation: Qt 6.4 takes a relative
// $XDG_DATA_HOME as it is, keeps a trailing slash, and with $HOME unset or
// relative gives "//.local/share" or a relative folder, where the first stage
// (libc only) must find the very same folder to tell a first start.
std::string DataFolder() {
    // A relative $XDG_DATA_HOME is invalid and is ignored, as the base
    // directory rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    std::string home = HomeFolder();
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? "" : home) + "/.local/share";
}

bool IsBadNameChar(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':';
}

}  // namespace

std::string DriveCRoot() {
    std::string data = DataFolder();
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    std::string program = ProgramFolder();
    if (program.empty()) program = program_invocation_short_name;
    return (data == "/" ? "" : data) + "/" + program + "/drive_c";
}

void SetProgramFolder(const std::string& name) { ProgramFolder() = name; }

std::string MapPath(const std::string& windowsPath) {
    std::string rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == ':') {
        const char drive = rest[0];
        if (drive != 'C' && drive != 'c') throw Error(ErrPathNotFound);
        rest.erase(0, 2);
    } else if (rest.size() >= 2 && (rest[0] == '\\' || rest[0] == '/') && (rest[1] == '\\' || rest[1] == '/')) {
        throw Error(ErrPathNotFound);  // a network share: no such drive here
    }
    // The current folder of drive C: is its root, so a path without a drive
    // or a leading backslash lands there as well.
    std::string mapped = DriveCRoot();
    std::string part;
    const auto flush = [&] {
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            throw Error(ErrPathNotFound);
        } else {
            mapped += "/" + part;
        }
        part.clear();
    };
    for (unsigned char c : rest) {
        if (c == '\\' || c == '/') {
            flush();
        } else if (IsBadNameChar(c)) {
            throw Error(ErrBadFileName);
        } else {
            part.push_back(static_cast<char>(c));
        }
    }
    flush();
    return mapped;
}

bool EnsureSystemFolder() {
    const std::string target = DriveCRoot() + "/Windows/System";
    std::string path;
    size_t pos = 1;
    while (pos <= target.size()) {
        const size_t next = target.find('/', pos);
        const size_t end = next == std::string::npos ? target.size() : next;
        path = target.substr(0, end);
        pos = end + 1;
        if (path.empty() || path.back() == '/') continue;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (errno != ENOENT) return false;
        const bool made = mkdir(path.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return false;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        // A folder made here is 0700 whatever the umask says.
        if (made && (st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) return false;
    }
    return true;
}

}  // namespace rt
