// A middle-button paste of several lines into the hint field, as another
// program's selection gives it: the field takes the first line, and the
// password file stays two lines.
#include "E2eTest.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace e2e {
namespace {

// Another client that owns the PRIMARY selection and hands out a text, on a
// connection and a thread of its own.
class SelectionOwner {
public:
    SelectionOwner(const std::string& display, std::string text) : text_(std::move(text)) {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) return;
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy_, XA_PRIMARY, window_, CurrentTime);
        XSync(dpy_, False);
        owned_ = XGetSelectionOwner(dpy_, XA_PRIMARY) == window_;
        thread_ = std::thread([this] { Serve(); });
    }
    ~SelectionOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool owned() const { return owned_; }
    int requests() const { return requests_; }

private:
    void Serve() {
        while (!stop_) {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == SelectionRequest) Answer(e.xselectionrequest);
            }
            Pause(5);
        }
    }
    void Answer(const XSelectionRequestEvent& r) {
        const Atom targets = XInternAtom(dpy_, "TARGETS", False), utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        XSelectionEvent n{};
        n.type = SelectionNotify;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        n.property = r.property ? r.property : r.target;
        if (r.target == targets) {
            const Atom list[] = {targets, utf8, XA_STRING};
            XChangeProperty(dpy_, r.requestor, n.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 3);
        } else if (r.target == utf8 || r.target == XA_STRING) {
            XChangeProperty(dpy_, r.requestor, n.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        } else {
            n.property = None;
        }
        XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&n));
        XSync(dpy_, False);
        // Counted once the answer is with the server, so that keys typed
        // from now on reach the program after it.
        if (n.property != None && r.target != targets) ++requests_;
    }

    std::string text_;
    Display* dpy_ = nullptr;
    Window window_ = 0;
    bool owned_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class PasteE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(false); }
};

TEST_F(PasteE2e, MiddleButtonPasteIntoTheHintTakesTheFirstLineAndTheFileStaysTwoLines) {
    Brask::Options o;
    o.server = server_.get();
    Brask brask(o);
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << brask.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return client_->Focus() == *window; }, kActMs));
    // The first-password mode: new password, confirmation, then the hint
    // field, emptied.
    Type("pw1");
    Key("Tab");
    Type("pw1");
    Key("Tab");
    Key("ctrl+a");
    Key("BackSpace");

    SelectionOwner owner(server_->display(), "first line\r\nsecond line\nthird");
    ASSERT_TRUE(owner.owned());
    const auto rect = client_->ClientRect(*window);
    ASSERT_TRUE(rect);
    // The hint field lies at 80, 1920 twips in the client area.
    const int x = rect->x + kBorderPx + 80 / 15 + 20, y = rect->y + kTitleBarPx + 1920 / 15 + 12;
    ASSERT_TRUE(Xdotool(*server_, {"mousemove", std::to_string(x), std::to_string(y), "click", "2"}));
    ASSERT_TRUE(WaitUntil([&] { return owner.requests() > 0; }, kActMs)) << "the middle click asked for no text";
    // Typed after the paste, "!" follows its first line: the field holds
    // one line, not three that the save would cut.
    Type("!");

    Key("alt+o");
    ASSERT_TRUE(WaitUntil([&] { return brask.PasswordFileContent().has_value(); }, kActMs)) << brask.Stderr();
    EXPECT_EQ(brask.PasswordFileContent(), PasswordFileBytes("pw1", "first line!"));
    EXPECT_TRUE(brask.Running());
}

}  // namespace
}  // namespace e2e
