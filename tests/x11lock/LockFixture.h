// The fixture of the real-X lock tests: a small window with a field and a
// button, the real system services, and an outside client; the parameter
// says whether a window manager runs.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <sstream>
#include <string>

#include "X11LockSupport.h"
#include "platform/x11/X11System.h"
#include "support/CoreHost.h"

namespace x11lock {

using win32::RECT;
constexpr win32::UINT SetFlag = 0xFFFFFFFFu;  // -1 widened with its sign

inline std::string Show(const RECT& r) {
    std::ostringstream out;
    out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
    return out.str();
}

inline bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A small window with a field and a button; the parameter says whether a
// window manager runs.
class LockTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            ASSERT_TRUE(EnsureWindowManager()) << "openbox did not start";
        } else if (windowManager) {
            // The window manager cannot be stopped once started.
            GTEST_SKIP() << "a window manager already runs in this process";
        }
        ASSERT_TRUE(outside.ok());
        window = std::make_unique<QWidget>();
        window->setWindowTitle("Lock");
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit;
        button = new QPushButton("Press");
        layout->addWidget(field);
        layout->addWidget(button);
        window->setFixedSize(320, 140);
        window->move(300, 200);
        field->setFocus();
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        core = std::make_unique<testsupport::CoreHost>();
        sys = std::make_unique<win32::X11System>(core->TakeSocket());
        // Somewhere away from the window.
        outside.WarpPointer(1000, 900);
    }

    void TearDown() override {
        if (sys) {
            sys->SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
            sys->ClipCursor(nullptr);
        }
        sys.reset();
        core.reset();
        window.reset();
        Pause(50);
    }

    void ShowWindow() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        sys->SetLockWindow(Handle());
    }
    win32::HWND Handle() { return static_cast<win32::HWND>(window->winId()); }

    void SetFlag(bool on, win32::BOOL* previous = nullptr) {
        win32::BOOL ignored;
        sys->SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, on ? x11lock::SetFlag : 0,
                                   previous ? previous : &ignored, 0);
    }

    RECT LockRect() {
        RECT r{};
        EXPECT_EQ(sys->GetWindowRect(Handle(), &r), win32::TRUE);
        return r;
    }

    void Confine(const RECT& r) {
        sys->ClipCursor(&r);
        ASSERT_TRUE(WaitUntil([&] { return sys->PointerConfined(); }));
    }

    // The client area on the root, as the server has it.
    RECT ClientRect() { return ToRect(outside.ScreenRect(Handle())); }
    // The window manager's frame window around ours, outer edges.
    RECT FrameRect() { return ToRect(outside.OuterRect(Handle())); }
    static RECT ToRect(const QRect& r) { return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

    // Warps the pointer to (x, y) as another client would, and waits a
    // second at most for it to stand at (wantX, wantY): a warp out of the
    // rectangle is answered by a warp back.
    bool WarpEndsAt(int x, int y, int wantX, int wantY) {
        outside.WarpPointer(x, y);
        return WaitUntil(
            [&] {
                int px, py;
                outside.PointerPosition(px, py);
                return px == wantX && py == wantY;
            },
            1000, 1);
    }
    bool WarpEndsInside(int x, int y, const RECT& r) {
        outside.WarpPointer(x, y);
        return WaitUntil(
            [&] {
                int px, py;
                outside.PointerPosition(px, py);
                return Inside(r, px, py);
            },
            1000, 1);
    }

    QPoint ButtonCentre() {
        RECT client = ClientRect();
        QPoint inWindow = button->mapTo(window.get(), button->rect().center());
        return QPoint(client.left + inWindow.x(), client.top + inWindow.y());
    }

    OutsideClient outside;
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    int clicks = 0;
    std::unique_ptr<testsupport::CoreHost> core;
    std::unique_ptr<win32::X11System> sys;
};

}  // namespace x11lock
