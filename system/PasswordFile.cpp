// The password file: two ANSI lines, the scrambled password and the hint in
// clear, each ending in CR LF.  Read once at start, written only by
// SavePassword, always replaced whole so that the old pair or the new one is
// there, never anything else.
#include <cstdint>
#include <cstdio>

#include "platform/runtime/Runtime.h"
#include "system/GlobalSystem.h"
#include "system/PasswordFormat.h"
#include "system/StatusTexts.h"

namespace GlobalSystem {
namespace {

constexpr const char* ToFile = "ToFile";

// The message ConvertPassword shows for a character it cannot convert:
// "err", the description and the number, with no separators.
std::string ConversionErrorText(int number) { return "err" + rt::ErrorDescription(number) + std::to_string(number); }
void ShowConversionError(int number) { forms::MsgBox(ConversionErrorText(number)); }

// Besides its box, a failure of the file is said in one line on stderr,
// with the file's real path and the system's reason.
void ReportFileError(const char* action, const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "brask: cannot %s the password file %s: %s\n", action, path.c_str(), reason.c_str());
    std::fflush(stderr);
}

// The hint as the file can hold it: one line, so a line break ends it, in
// the code page, so a character outside it is "?".
std::string StorableHint(const std::string& hint) {
    return rt::FromAnsi(rt::ToAnsi(hint.substr(0, hint.find_first_of("\r\n"))));
}

}  // namespace

bool TryConvertPassword(std::string& text, const std::string& direction, int* errorNumber) {
    // One ANSI byte per character; the codes move up on the way to the file
    // and down on the way back.  The arithmetic is 16-bit signed.  Every
    // copy made on the way is wiped.
    std::string codes = rt::ToAnsi(text);
    std::string result;
    result.reserve(codes.size());
    const auto fail = [&](int number) {
        if (errorNumber) *errorNumber = number;
        rt::Wipe(codes);
        rt::Wipe(result);
        return false;
    };
    for (unsigned char c : codes) {
        const std::int32_t wide =
            direction == ToFile ? std::int32_t{c} + ScrambleOffset : std::int32_t{c} - ScrambleOffset;
        if (wide < INT16_MIN || wide > INT16_MAX) return fail(rt::ErrOverflow);
        const auto code = static_cast<std::int16_t>(wide);
        if (code < 0 || code > 255) return fail(rt::ErrInvalidCall);
        result.push_back(static_cast<char>(code));
    }
    std::string converted = rt::FromAnsi(result);
    rt::Wipe(codes);
    rt::Wipe(result);
    rt::Wipe(text);
    text.swap(converted);
    return true;
}

void ConvertPassword(std::string& text, const std::string& direction) {
    // On failure the text is left as it came: a line that cannot be
    // unscrambled stays scrambled rather than becoming an empty password.
    int number = 0;
    if (!TryConvertPassword(text, direction, &number)) ShowConversionError(number);
}

PasswordFileLoad LoadPasswordFile(const std::string& path) {
    std::vector<rt::AnsiLine> lines;
    std::string realPath = path;
    // A file that is there but gives no password: said on stderr and in a
    // box (what happened, the file and why, what now), and the start goes
    // on as a first one, so that nothing locks with a password nobody
    // knows.  The hold the start took before the file could be read goes
    // first, so that the desktop is free while the box shows.
    const auto unreadable = [&](const std::string& what, const std::string& reason) {
        ReportFileError("read", realPath, reason);
        SetScreenSaverRunning(False);
        forms::MsgBox(what + "\r\n\r\n" + realPath + ":\r\n" + reason + "\r\n\r\n" + MessageText::NoKnownPassword);
        FirstRun = True;
        return PasswordFileLoad::Unreadable;
    };
    try {
        realPath = rt::MapPath(path);
        lines = rt::ReadAnsiLines(realPath, 2, MaxPasswordLineBytes, rt::FileTrust::OwnerOnly);
    } catch (const rt::Error& e) {
        if (e.Number() == rt::ErrFileNotFound) {
            FirstRun = True;
            return PasswordFileLoad::Missing;
        }
        return unreadable(e.Description(), e.Reason());
    }
    const auto wipeLines = [&] {
        for (auto& line : lines) rt::Wipe(line.bytes);
    };
    // A first line longer than any password is not a password file.
    if (!lines.empty() && lines[0].cut) {
        wipeLines();
        return unreadable(rt::ErrorDescription(rt::ErrPathFileAccess),
                          "its first line is longer than " + std::to_string(MaxPasswordLineBytes) + " bytes");
    }
    std::string held;
    if (lines.size() > 0) held = rt::FromAnsi(lines[0].bytes);
    std::string hint;
    if (lines.size() > 1) {
        hint = rt::FromAnsi(lines[1].bytes);
        if (lines[1].cut) {
            std::fprintf(stderr,
                         "brask: the hint in the password file %s is longer than %zu bytes: its first %zu are kept\n",
                         realPath.c_str(), MaxPasswordLineBytes, MaxPasswordLineBytes);
            std::fflush(stderr);
        }
    }
    wipeLines();
    int number = 0;
    if (!TryConvertPassword(held, "ToText", &number)) {
        rt::Wipe(held);
        return unreadable(ConversionErrorText(number),
                          "its password line cannot be unscrambled (" + rt::ErrorDescription(number) + ")");
    }
    // Nor is a blank one: no typed entry would open the lock it made.
    if (passwordformat::IsBlank(held.data(), held.size())) {
        rt::Wipe(held);
        return unreadable(MessageText::NoPasswordInFile, "its password line is empty or spaces only");
    }
    CurrentPassword.Assign(held);
    rt::Wipe(held);
    PasswordHint = hint;
    return PasswordFileLoad::Read;
}

bool CheckStorablePassword(const std::string& newPassword) {
    if (!rt::FitsAnsi(newPassword)) {
        forms::MsgBox(MessageText::PasswordNotStorable);
        return false;
    }
    std::string scrambled = newPassword;
    int number = 0;
    if (!TryConvertPassword(scrambled, ToFile, &number)) {
        rt::Wipe(scrambled);
        ShowConversionError(number);
        return false;
    }
    // The scrambled line must read back as one line and unscramble to the
    // same password.
    std::string bytes = rt::ToAnsi(scrambled);
    std::string back = scrambled;
    const bool storable =
        bytes.find('\r') == std::string::npos && TryConvertPassword(back, "ToText") && back == newPassword;
    rt::Wipe(scrambled);
    rt::Wipe(bytes);
    rt::Wipe(back);
    if (!storable) {
        forms::MsgBox(MessageText::PasswordNotStorable);
        return false;
    }
    return true;
}

bool SavePassword(std::string& newPassword) {
    WindowView& v = View();

    // Everything is checked and made ready before the file is touched.
    if (!CheckStorablePassword(newPassword)) return false;
    ConvertPassword(newPassword, ToFile);
    const std::string hint = StorableHint(v.txtHint->Text());
    std::string bytes;
    {
        std::string line = rt::ToAnsi(newPassword), hintLine = rt::ToAnsi(hint);
        bytes.reserve(line.size() + hintLine.size() + 4);
        bytes.append(line).append("\r\n").append(hintLine).append("\r\n");
        rt::Wipe(line);
    }
    struct WipedOnReturn {
        std::string& s;
        ~WipedOnReturn() { rt::Wipe(s); }
    } wipeBytes{bytes};

    std::string realPath = PasswordFilePath;
    try {
        realPath = rt::MapPath(PasswordFilePath);
        rt::ReplaceFileAtomically(realPath, bytes, rt::FileTrust::OwnerOnly);
    } catch (const rt::Error& e) {
        ReportFileError("write", realPath, e.Reason());
        if (e.Number() == rt::ErrFileNotFound) {
            forms::MsgBox(MessageText::UnableToSetPassword);
            v.frmBrask->Close();
            return false;
        }
        forms::MsgBox(FirstRun == True ? MessageText::UnableToSetPassword : MessageText::PasswordNotChanged);
        return false;
    }

    // In memory what the file holds, so that Help shows after a restart
    // what it shows now.
    CurrentPassword = v.txtConfirmPassword->PrivateText();
    PasswordHint = hint;
    win32::System().KeepUnlockSecret(UnlockSecret().View());

    if (FirstRun == True) {
        win32::System().Sleep(1000);
        forms::MsgBox(MessageText::ThankYou);
        FirstRun = False;
    } else {
        v.Label1->SetForeColor(StatusColour::Green);
        v.Label1->SetCaption(StatusText::PasswordChanged);
    }

    v.Label1->SetForeColor(StatusColour::Black);
    UnlockSystem();
    v.Label1->SetCaption(StatusText::SystemUnlocked);

    v.txtPassword->SetPasswordChar(u'*');
    std::string typed = v.txtConfirmPassword->Text();
    v.txtPassword->SetText(typed);
    rt::Wipe(typed);

    FirstRun = False;
    return true;
}

}  // namespace GlobalSystem
