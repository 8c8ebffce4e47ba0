// The open forms and the message loop, which ends when the last one closes.
#include <QCoreApplication>
#include <QGuiApplication>

#include <set>

#include "platform/forms/FormsPrivate.h"

namespace forms {

namespace {

bool loopRunning = false;

std::set<Form*>& Open() {
    static std::set<Form*> forms;
    return forms;
}

}  // namespace

namespace detail {

const std::set<Form*>& OpenForms() { return Open(); }

void FormOpened(Form* form) { Open().insert(form); }

void FormClosed(Form* form) {
    auto& open = Open();
    const bool wasOpen = open.erase(form) > 0;
    // exit() outside the loop would leave Qt's quit flag set and end every
    // nested loop (modal boxes, menus) at once.
    if (wasOpen && open.empty() && loopRunning && QCoreApplication::instance()) QCoreApplication::exit(0);
}

void FormForgotten(Form* form) { Open().erase(form); }

}  // namespace detail

int RunMessageLoop() {
    if (!QCoreApplication::instance() || Open().empty()) return 0;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    loopRunning = true;
    QCoreApplication::exec();
    loopRunning = false;
    return 0;
}

}  // namespace forms
