// The lock state read off the system calls: told when the screen-saver flag
// is first set or cleared and once per change after that, however often the
// lock is applied again, and every call still reaches the system services
// underneath.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/session/LockFlagWatch.h"

namespace {

// System services that note each call; the flag's lock holds unless
// another program holds the keyboard.
struct NotingSystem : win32::SystemCalls {
    std::vector<std::string> calls;
    bool flag = false;
    bool heldElsewhere = false;
    std::function<void()> changed;
    win32::BOOL SystemParametersInfoA(win32::UINT action, win32::UINT param, void*, win32::UINT) override {
        calls.push_back("SPI " + std::to_string(action) + " " + std::to_string(param));
        if (action == win32::SPI_SETSCREENSAVERRUNNING) flag = param != 0;
        return win32::TRUE;
    }
    bool DesktopHeld() override { return flag && !heldElsewhere; }
    void WatchDesktopHeld(std::function<void()> f) override { changed = std::move(f); }
    void SetHeldElsewhere(bool held) {
        heldElsewhere = held;
        if (changed) changed();
    }
    win32::BOOL GetWindowRect(win32::HWND, win32::RECT* r) override {
        calls.push_back("GetWindowRect");
        *r = {1, 2, 3, 4};
        return win32::TRUE;
    }
    win32::HWND GetDesktopWindow() override { return 77; }
    win32::BOOL ClipCursor(const win32::RECT*) override {
        calls.push_back("ClipCursor");
        return win32::TRUE;
    }
    win32::BOOL Shell_NotifyIconA(win32::DWORD, win32::NOTIFYICONDATAA*) override {
        calls.push_back("Shell_NotifyIconA");
        return win32::TRUE;
    }
    win32::HINSTANCE ShellExecuteA(win32::HWND, const char*, const char* file, const char*, const char*, int) override {
        calls.push_back(std::string("ShellExecuteA ") + file);
        return 42;
    }
    void Sleep(win32::DWORD ms) override { calls.push_back("Sleep " + std::to_string(ms)); }
};

TEST(LockFlagWatch, TellsEachChangeOfTheFlagOnceAndPassesEveryCallOn) {
    NotingSystem inner;
    session::LockFlagWatch watch(inner);
    EXPECT_FALSE(watch.IsLocked());
    std::vector<std::string> seen;  // "L" and "U" in the order told, with the state read in the slot
    QObject::connect(&watch, &session::LockFlagWatch::Locked, [&] { seen.push_back(watch.IsLocked() ? "L+" : "L-"); });
    QObject::connect(&watch, &session::LockFlagWatch::Unlocked,
                     [&] { seen.push_back(watch.IsLocked() ? "U+" : "U-"); });

    const win32::UINT set = 0xFFFFFFFFu, clear = 0;
    win32::BOOL previous;
    // A first clear (a start that does not lock, then a saved first
    // password); the lock applied three times (each key release does),
    // released twice, applied again.
    for (win32::UINT p : {clear, set, set, set, clear, clear, set})
        watch.SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, p, &previous, 0);
    watch.SystemParametersInfoA(16 /* another action */, 1, nullptr, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"U-", "L+", "U-", "L+"}));
    EXPECT_TRUE(watch.IsLocked());

    win32::RECT r;
    EXPECT_EQ(watch.GetWindowRect(5, &r), win32::TRUE);
    EXPECT_EQ(r, (win32::RECT{1, 2, 3, 4}));
    EXPECT_EQ(watch.GetDesktopWindow(), 77u);
    watch.ClipCursor(&r);
    watch.Shell_NotifyIconA(win32::NIM_ADD, nullptr);
    EXPECT_EQ(watch.ShellExecuteA(0, "open", "x", nullptr, nullptr, 1), 42);
    watch.Sleep(1500);
    EXPECT_EQ(inner.calls,
              (std::vector<std::string>{"SPI 97 0", "SPI 97 4294967295", "SPI 97 4294967295", "SPI 97 4294967295",
                                        "SPI 97 0", "SPI 97 0", "SPI 97 4294967295", "SPI 16 1", "GetWindowRect",
                                        "ClipCursor", "Shell_NotifyIconA", "ShellExecuteA x", "Sleep 1500"}));
}

// A lock asked for while another program holds the keyboard is not
// "locked" until that program lets go and the lock holds; clearing the flag
// meanwhile is an unlock.
TEST(LockFlagWatch, SaysLockedOnlyOnceTheLockHolds) {
    const win32::UINT set = 0xFFFFFFFFu, clear = 0;
    NotingSystem inner;
    session::LockFlagWatch watch(inner);
    std::vector<std::string> seen;
    QObject::connect(&watch, &session::LockFlagWatch::Locked, [&] { seen.push_back("L"); });
    QObject::connect(&watch, &session::LockFlagWatch::Unlocked, [&] { seen.push_back("U"); });

    inner.SetHeldElsewhere(true);
    watch.SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, set, nullptr, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(watch.IsLocked());
    EXPECT_TRUE(watch.FlagSet());
    inner.SetHeldElsewhere(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"L"}));
    EXPECT_TRUE(watch.IsLocked());

    watch.SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, clear, nullptr, 0);
    inner.SetHeldElsewhere(true);
    watch.SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, set, nullptr, 0);
    watch.SystemParametersInfoA(win32::SPI_SETSCREENSAVERRUNNING, clear, nullptr, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"L", "U"})) << "a lock that never held is no lock to undo";
    EXPECT_FALSE(watch.IsLocked());
}

}  // namespace
