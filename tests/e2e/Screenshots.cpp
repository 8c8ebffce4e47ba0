// The README's pictures: the real program under Xvfb with openbox, each mode
// and the About panel cut out of the screen at the window's outer rectangle.
#include <cstdio>
#include <filesystem>
#include <string>

#include "E2eSupport.h"
#include "TrayE2eSupport.h"

namespace e2e {
namespace {

// Grabs the whole root window and then crops it to the window's outer rectangle, so the picture
// shows what is on the screen there, including the frame and anything lying on top. Returns false
// when the window has no rectangle or when either tool exits non-zero. The grab needs the window
// uncovered and finished drawing, which is why callers pause first.
bool Shot(const testsupport::XServer& server, Client& client, Window window, const std::string& file) {
    const auto outer = client.OuterRect(window);
    if (!outer) return false;
    const std::string whole = file + ".root.png";
    if (server.Run({"import", "-window", "root", whole}) != 0) return false;
    const bool ok = server.Run({"convert", whole, "-crop", ToString(*outer), "+repage", file}) == 0;
    std::filesystem::remove(whole);
    std::printf("%s %s: %s\n", ok ? "wrote" : "failed", file.c_str(), ToString(*outer).c_str());
    return ok;
}

}  // namespace

int TakeScreenshots(const std::string& folder) {
    std::filesystem::create_directories(folder);
    testsupport::XServer server(1024, 768);
    if (!server.ok() || !server.StartWindowManager()) {
        std::fprintf(stderr, "cannot start Xvfb and openbox\n");
        return 1;
    }
    Client client(server.display());
    client.WaitManagerReady(15000);
    int failures = 0;
    {
        Brask::Options o;
        o.server = &server;
        Brask brask(o);
        const auto window = WaitForMainWindow(client, 15000);
        Pause(1000);
        // The test of window comes first, so an absent window is counted as a failure and not
        // dereferenced. The run then goes on to the next picture.
        if (!window || !Shot(server, client, *window, folder + "/first-password.png")) ++failures;
    }
    {
        Brask::Options o;
        o.server = &server;
        o.fileBytes = PasswordFileBytes("sesame7", "open it");
        Brask brask(o);
        const auto window = WaitForMainWindow(client, 15000);
        // The keyboard being held is the sign that the lock is in place; the password typed below
        // is meant for that locked window.
        WaitUntil([&] { return client.KeyboardHeldElsewhere(); }, 15000);
        Pause(1000);
        if (!window || !Shot(server, client, *window, folder + "/locked.png")) ++failures;
        // Without a window the two pictures below are skipped, and the missing window has already
        // been counted once, under locked.png.
        if (window) {
            server.Run({"xdotool", "type", "--delay", "30", "sesame7"});
            server.Run({"xdotool", "key", "Return"});
            WaitUntil([&] { return client.TryGrabKeyboard() == GrabSuccess; }, 5000);
            Pause(1000);
            if (!Shot(server, client, *window, folder + "/unlocked.png")) ++failures;
            // About, from the tray menu of the icon in the screen's corner
            // (there is no panel here).
            server.Run({"xdotool", "key", "alt+t"});
            Window icon = 0;
            // The lambda stores what it finds in icon, which stays 0 if the time runs out. In that
            // case at is empty, the click is skipped and about.png counts as failed.
            WaitUntil([&] { return (icon = CornerIcon(client, brask.pid(), 1024, 768)) != 0; }, 5000);
            const auto at = icon ? client.ClientRect(icon) : std::nullopt;
            if (at) {
                // Clicks 12 pixels inside the icon's top left corner: an icon at 1000,744 is
                // clicked at 1012,756.
                server.Run(
                    {"xdotool", "mousemove", std::to_string(at->x + 12), std::to_string(at->y + 12), "click", "1"});
                WaitUntil([&] { return !PopupMenusOf(client, brask.pid()).empty(); }, 5000);
                server.Run({"xdotool", "key", "a"});
                // Alt+T hid the window, so its being viewable again shows that the menu choice
                // arrived.
                WaitUntil([&] { return client.Viewable(*window); }, 5000);
                Pause(1000);
            }
            if (!at || !Shot(server, client, *window, folder + "/about.png")) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace e2e
