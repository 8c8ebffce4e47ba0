// What the session-lock tests share: a compositor with two outputs, an
// ordinary window that has the keyboard, and ways to type (wtype), to see
// the outputs (grim, over screencopy) and to fence a key that must go
// nowhere.
#pragma once

#include "WaylandClients.h"
#include "support/TestCompositor.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace wl = testsupport::wl;
using testsupport::WaitUntil;

// A locker whose lock is granted: every output covered, "locked" heard.
inline void Lock(wl::Connection& c, wl::SessionLock& lock) {
    lock.CoverAll();
    ASSERT_TRUE(WaitUntil([&] {
        c.Dispatch();
        return lock.locked();
    }));
}

class LockFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kWindowColour = 0xff00ff;

    void SetUp() override {
        ASSERT_TRUE(compositor.ok());
        app = std::make_unique<wl::Connection>(compositor.socketPath());
        ASSERT_TRUE(app->ok());
        window = std::make_unique<wl::Window>(*app, "brask-test-window", 300, 200, kWindowColour);
        ASSERT_TRUE(WaitUntil([&] {
            app->Dispatch();
            return window->mapped() && window->hasKeyboard();
        }));
    }

    std::unique_ptr<wl::Connection> Connect() {
        auto c = std::make_unique<wl::Connection>(compositor.socketPath());
        EXPECT_TRUE(c->ok() && c->lockManager && c->outputs.size() == 2);
        return c;
    }

    unsigned KeysPressed() const { return static_cast<unsigned>(std::stoul(compositor.State("keys"))); }

    // Types text through a virtual keyboard, and waits until the compositor
    // has handled every key of it.
    void Type(const std::string& text) {
        const unsigned before = KeysPressed();
        ASSERT_EQ(compositor.Run({"wtype", text}), 0);
        ASSERT_TRUE(WaitUntil([&] { return KeysPressed() >= before + text.size(); }));
    }

    // Presses one key by its name (Return, Tab, ...).
    void Press(const std::string& key) {
        const unsigned before = KeysPressed();
        ASSERT_EQ(compositor.Run({"wtype", "-k", key}), 0);
        ASSERT_TRUE(WaitUntil([&] { return KeysPressed() > before; }));
    }

    // The keys the window got, once everything the compositor sent it before
    // now has arrived.
    size_t WindowKeys() {
        app->Roundtrip();
        return app->keysPressed.size();
    }

    // The distinct colours (0xRRGGBB) an output shows, read over screencopy.
    std::set<uint32_t> Colours(const std::string& output) {
        std::string ppm;
        EXPECT_EQ(compositor.Run({"grim", "-t", "ppm", "-o", output, "-"}, &ppm), 0);
        std::set<uint32_t> colours;
        // P6\n<w> <h>\n255\n then RGB triples.
        size_t pos = 0;
        for (int fields = 0; fields < 4 && pos < ppm.size(); ++fields) {
            pos = ppm.find_first_of(" \n", pos) + 1;
        }
        for (size_t i = pos; i + 2 < ppm.size(); i += 3) {
            colours.insert(uint32_t(uint8_t(ppm[i])) << 16 | uint32_t(uint8_t(ppm[i + 1])) << 8 | uint8_t(ppm[i + 2]));
        }
        return colours;
    }

    testsupport::TestCompositor compositor{{"800x600", "640x480"}};
    std::unique_ptr<wl::Connection> app;
    std::unique_ptr<wl::Window> window;
};
