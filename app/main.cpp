// The process entry: one window and its message loop.
#include <cstdio>
#include <memory>

#include "platform/forms/Forms.h"
#include "platform/runtime/Runtime.h"
#include "platform/win32/SimulatedSystem.h"
#include "platform/x11/X11System.h"
#include "window/frmBrask.h"

int main(int argc, char** argv) {
    forms::Application app(argc, argv);
    if (!app.ok()) {
        std::fprintf(stderr, "brask: %s\n", app.error().c_str());
        return 1;
    }
    // Two lockers on one display would fight over the keyboard and the file.
    if (!rt::AcquireSingleInstance("brask", app.DisplayName())) {
        std::fprintf(stderr, "brask: Brask is already running on display %s\n", app.DisplayName().c_str());
        return 1;
    }
    // Drive C: lives in the program's own data folder.
    rt::SetProgramFolder("brask");
    rt::EnsureSystemFolder();

    std::unique_ptr<win32::X11System> x11;
    std::unique_ptr<win32::SimulatedSystem> simulated;
    if (app.OnX11()) {
        x11 = std::make_unique<win32::X11System>();
        // A normal start locks: hold the keyboard from here, long before the
        // window is on the screen.
        x11->HoldKeyboardEarly();
        win32::SetSystem(x11.get());
    } else {
        simulated = std::make_unique<win32::SimulatedSystem>();
        win32::SetSystem(simulated.get());
    }
    forms::SetAppTitle("Brask");

    frmBrask window;
    if (x11) x11->SetLockWindow(window.Form().hWnd());
    window.Form_Load();
    if (x11) x11->EndEarlyHold();   // a first start does not lock
    const int status = forms::RunMessageLoop();
    win32::SetSystem(nullptr);
    return status;
}
