// Run-time errors: the classic numbers and their short descriptions, and the
// mapping of the system's errno values onto them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime/Runtime.h"

namespace rt {

// A number outside the list still gets a text, the general one, so the result is never empty and
// an unknown number never throws.
std::string ErrorDescription(int number) {
    switch (number) {
    case ErrInvalidCall: return "Invalid procedure call or argument";
    case ErrOverflow: return "Overflow";
    case ErrBadFileName: return "Bad file name or number";
    case ErrFileNotFound: return "File not found";
    case ErrFileAlreadyOpen: return "File already open";
    case ErrDeviceIO: return "Device I/O error";
    case ErrDiskFull: return "Disk full";
    case ErrInputPastEnd: return "Input past end of file";
    case ErrPermissionDenied: return "Permission denied";
    case ErrPathFileAccess: return "Path/File access error";
    case ErrPathNotFound: return "Path not found";
    default: return "Application-defined or object-defined error";
    }
}

// The base class is built first and copies description; only then is the string moved into
// description_. Moving it in the base's initialiser would leave description_ empty.
Error::Error(int number, std::string description, std::string reason)
    : std::runtime_error(description),
      number_(number),
      description_(std::move(description)),
      reason_(std::move(reason)) {}

Error::Error(int number) : Error(number, ErrorDescription(number)) {}

namespace {

// With no path to look at, ENOENT can only become 53; the overload that takes a path tells 53 from
// 76. An errno value not listed becomes 75.
int NumberForErrno(int errnoValue) {
    switch (errnoValue) {
    case ENOENT: return ErrFileNotFound;
    case ENOTDIR: return ErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrPermissionDenied;
    case EISDIR: return ErrPathFileAccess;
    case ENOSPC:
    case EDQUOT: return ErrDiskFull;
    case ENAMETOOLONG: return ErrBadFileName;
    case EIO: return ErrDeviceIO;
    default: return ErrPathFileAccess;
    }
}

}  // namespace

Error ErrorFromErrno(int errnoValue) {
    const int number = NumberForErrno(errnoValue);
    return Error(number, ErrorDescription(number), std::strerror(errnoValue));
}

Error ErrorFromErrno(int errnoValue, const std::string& path) {
    if (errnoValue == ENOENT) {
        // Whether the file or its folder is missing.
        const size_t slash = path.find_last_of('/');
        // "x.ini" gives ".", "/x.ini" gives "/", and "/a/b/x.ini" gives "/a/b".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // Why it is missing, when that is known: the nearest folder that
            // is there cannot take it (a read-only file system, a folder of
            // another user).
            std::string there = folder;
            // Climbs one level at a time: for "/a/b/c" with only "/a" there, it tries "/a/b" and
            // stops at "/a". stat runs before the test for "/", so st describes the folder the
            // loop ends on.
            while (stat(there.c_str(), &st) != 0 && there != "/") {
                const size_t up = there.find_last_of('/');
                there = up == std::string::npos || up == 0 ? "/" : there.substr(0, up);
            }
            // Making an entry in a folder takes both write and search permission.
            if (S_ISDIR(st.st_mode) && access(there.c_str(), W_OK | X_OK) != 0) {
                // Saved at once, since building the strings below may change errno. A read-only
                // file system (EROFS) comes out as 70, not 76.
                const int why = errno;
                const int number = NumberForErrno(why);
                return Error(number, ErrorDescription(number),
                             "the folder " + folder + " does not exist and cannot be made in " + there + ": " +
                                 std::strerror(why));
            }
            return Error(ErrPathNotFound, ErrorDescription(ErrPathNotFound), "the folder does not exist");
        }
        // The folder is there, so the file itself is what is missing.
        return Error(ErrFileNotFound, ErrorDescription(ErrFileNotFound), std::strerror(errnoValue));
    }
    return ErrorFromErrno(errnoValue);
}

}  // namespace rt
