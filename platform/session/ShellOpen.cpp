#include "platform/session/ShellOpen.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "platform/session/DetachedStart.h"

namespace session {

bool OpenWithDesktop(const std::string& target) {
    if (target.empty()) return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && StartDetached(QFile::encodeName(opener).toStdString(), {target});
}

win32::HINSTANCE ShellExecuteWithDesktop(const char* file) {
    constexpr win32::HINSTANCE started = 42;
    constexpr win32::HINSTANCE notFound = 2;
    return file && OpenWithDesktop(file) ? started : notFound;
}

}  // namespace session
