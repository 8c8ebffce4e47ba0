#include "platform/session/ShellOpen.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace session {

// QProcess starts it from this process and reaps what it leaves, so that no
// child of a threaded program runs anything but the new program.
bool OpenWithDesktop(const std::string& target) {
    if (target.empty()) return false;
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({QFile::decodeName(QByteArray::fromStdString(target))});
    opener.setStandardInputFile(QProcess::nullDevice());
    return opener.startDetached();
}

win32::HINSTANCE ShellExecuteWithDesktop(const char* file) {
    constexpr win32::HINSTANCE started = 42;
    constexpr win32::HINSTANCE notFound = 2;
    return file && OpenWithDesktop(file) ? started : notFound;
}

}  // namespace session
