// Runtime services of the classic platform: the ANSI code page, run-time
// errors with their numbers, the drive-path mapping and text files.
// Nothing here knows the program that uses it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/SecretText.h"

namespace rt {

// ---- The ANSI code page: Windows-1252 ------------------------------------
// Program strings are UTF-8; ANSI strings are bytes.
// A character the code page cannot hold becomes "?"; *lossless (when given)
// is set false if that happened.  Invalid UTF-8 also counts as lossy.
std::string ToAnsi(const std::string& utf8, bool* lossless = nullptr);
// Every byte decodes: the five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 ... U+009D, as Windows does, so that
// FromAnsi and ToAnsi round-trip every byte.
std::string FromAnsi(const std::string& ansi);
// Whether every character of utf8 has a place in the code page.
bool FitsAnsi(const std::string& utf8);
// Upper case as the code page has it: each small letter of the code page
// becomes its capital when the code page holds one (a-z, the accented small
// letters, š œ ž ÿ), one character for one.  Characters without a capital in
// the code page (ß, µ) and characters outside it are left as they are, so
// that no character ever upper-cases into another one's place.
std::string UCase(const std::string& utf8);
// The same for a secret: the upper-cased text is a secret too, and every
// copy made on the way is wiped.
SecretText UCase(const SecretText& utf8);

// ---- Run-time errors ------------------------------------------------------
// Numbers of the classic platform.
constexpr int ErrInvalidCall = 5;        // "Invalid procedure call or argument"
constexpr int ErrOverflow = 6;           // "Overflow"
constexpr int ErrBadFileName = 52;       // "Bad file name or number"
constexpr int ErrFileNotFound = 53;      // "File not found"
constexpr int ErrFileAlreadyOpen = 55;   // "File already open"
constexpr int ErrDeviceIO = 57;          // "Device I/O error"
constexpr int ErrDiskFull = 61;          // "Disk full"
constexpr int ErrInputPastEnd = 62;      // "Input past end of file"
constexpr int ErrPermissionDenied = 70;  // "Permission denied"
constexpr int ErrPathFileAccess = 75;    // "Path/File access error"
constexpr int ErrPathNotFound = 76;      // "Path not found"

// The short description of an error number.
std::string ErrorDescription(int number);

class Error : public std::runtime_error {
public:
    // reason: what went wrong in the system's own words ("Permission
    // denied", "not a regular file"); the description when none is given.
    Error(int number, std::string description, std::string reason = std::string());
    explicit Error(int number);
    int Number() const { return number_; }
    const std::string& Description() const { return description_; }
    const std::string& Reason() const { return reason_.empty() ? description_ : reason_; }

private:
    int number_;
    std::string description_;
    std::string reason_;
};

// The error for an errno value from a file operation.
Error ErrorFromErrno(int errnoValue);
// The same for an operation on path: a missing file is 53 when its folder
// exists and 76 when it does not.  A missing folder that cannot be made
// where it is missing (a read-only file system, no permission) is that
// error instead, with the reason naming both.
Error ErrorFromErrno(int errnoValue, const std::string& path);

// ---- Drive paths ------------------------------------------------------------
// Drive C: is the per-user folder <program>/drive_c under $XDG_DATA_HOME
// (default ~/.local/share), <program> being the name SetProgramFolder gave
// (the name the program was started under until then).
// "C:\Windows\System\X.ini" maps to <data>/<program>/drive_c/Windows/System/X.ini.  Letters are taken as they
// are (no case folding); a path on another drive throws Error 76.
// Backslashes and slashes both separate; "." and empty parts are dropped; a
// ".." part throws Error 76 (nothing leaves the drive), a character no file
// name may hold (< > : " | ? * or a control character) Error 52.  A path
// without a drive is taken on drive C: from its root.
void SetProgramFolder(const std::string& name);
std::string DriveCRoot();
std::string MapPath(const std::string& windowsPath);
// Creates <drive C>/Windows/System (mode 0700) as an installed system has it.
// Returns false (and leaves things as they are) when it cannot.
bool EnsureSystemFolder();

// ---- Text files -------------------------------------------------------------
// Reads the first maxLines lines of the file as the classic Line Input reads
// them: a line ends at CR or CR LF (not part of the line); a lone LF is an
// ordinary character; a last line without a line end is a line.  The bytes
// are ANSI and are returned as they are.  Whatever follows the lines asked
// for is never read.  A line longer than maxLineBytes comes back cut to its
// first maxLineBytes bytes and marked so, and reading stops there.  The
// buffers the reader used are wiped; the caller owns the lines' bytes.
// Throws Error: 53 when the file does not exist in an existing folder, 76
// when the folder does not exist, 70 when access is denied, 57 for a read
// failure, and 75 for anything but a regular file in the file's place (a
// directory, a FIFO, a device, a symbolic link to one of these).  Nothing but
// a regular file is ever opened, and nothing blocks.
//
// A private file (FileTrust::OwnerOnly) is one that another user could have
// written: its content is not to be trusted, as ssh does not trust a key
// file others may write.  It is refused (Error 75, the reason naming what is
// wrong) unless the file and the folder it is named in belong to this user
// and neither may be written by the group or others.
enum class FileTrust { Any, OwnerOnly };
struct AnsiLine {
    std::string bytes;
    bool cut = false;  // the line goes on past maxLineBytes
    friend bool operator==(const AnsiLine&, const AnsiLine&) = default;
};
std::vector<AnsiLine> ReadAnsiLines(const std::string& path, std::size_t maxLines, std::size_t maxLineBytes,
                                    FileTrust trust = FileTrust::Any);

// Replaces the file at path with bytes so that, whatever happens (a crash, a
// full disk, a killed process), the file afterwards holds either its old
// content or the new one: the bytes go to a temporary file in the same folder
// (mode 0600), are flushed to disk, and the temporary file is renamed over the
// old one; then the folder is flushed.  Throws Error (53/76/70/75/61/57) and
// leaves the old file untouched on any failure.  The temporary file is
// ".<name>.XXXXXX" beside the file; one left by a writer that was killed is
// removed by a later replacement once it is a minute old and unlocked.  The
// file afterwards has mode 0600; a symbolic link in its place is replaced,
// not followed.  (Qt's QSaveFile does the temporary file and the rename, but
// not the folder's flush, follows a symbolic link, and reports no errno.)
// With FileTrust::OwnerOnly a folder that is not this user's alone (as for
// ReadAnsiLines) is refused with Error 75 before anything is written.
void ReplaceFileAtomically(const std::string& path, const std::string& bytes, FileTrust trust = FileTrust::Any);

}  // namespace rt

// ---- One instance ---------------------------------------------------------------
// AcquireSingleInstance (SingleInstance.h) for C++ strings.
#include "platform/runtime/SingleInstance.h"

namespace rt {
inline bool AcquireSingleInstance(const std::string& name, const std::string& scope) {
    return AcquireSingleInstance(name.c_str(), scope.c_str());
}
}  // namespace rt
