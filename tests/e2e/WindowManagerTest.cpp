// The window as openbox and the desktop see it: it cannot stay minimised,
// in any mode, and it gives the desktop both images of its icon.
#include <QImage>

#include "E2eTest.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <ostream>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

// The three states the window is tested in: no password stored yet, locked with a stored password,
// and opened with that password. StartIn() turns a value into a running Brask in that state.
enum class Mode { FirstPassword, Locked, Unlocked };

struct ModeCase {
    const char* name;
    Mode mode;
};
// GoogleTest finds this overload through the type's namespace and uses it to print a parameter, so
// a failing case reads as "locked" and not as a dump of the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// The longs of a window property (format 32), empty when there is none.
std::vector<unsigned long> Longs(Display* dpy, Window w, const char* property, Atom type) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. A property that is absent or
    // has another type than the one asked for leaves no items, and the result stays empty.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 1 << 20, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands format 32 data over as an array of C longs, eight bytes each on a 64-bit
        // system, so the values must be read as unsigned long and not as 32-bit integers.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

class WindowManagerE2e : public E2eBase, public ::testing::Test {
protected:
    void SetUp() override { StartServer(true); }

    // Starts Brask and brings it into the mode; returns its main window.
    Window StartIn(Mode mode, std::optional<Brask>& brask) {
        // Without file bytes Brask has no stored password and comes up asking for the first one.
        // The other two modes are given a password file, and so start locked.
        Brask::Options o;
        o.server = server_.get();
        if (mode != Mode::FirstPassword) o.fileBytes = PasswordFileBytes(kPassword, "hint");
        // Brask is built inside the caller's optional so that the process outlives this call and
        // runs until the test ends.
        brask.emplace(o);
        if (mode == Mode::FirstPassword) {
            const auto window = WaitForMainWindow(*client_, kStartMs);
            EXPECT_TRUE(window) << brask->Stderr();
            return window.value_or(0);
        }
        const Window window = WaitLocked(*brask);
        // A window of 0 means the lock was not reached. Typing is skipped then, and the caller's
        // ASSERT_NE on the returned window ends the test.
        if (window && mode == Mode::Unlocked) {
            Type(kPassword);
            Key("Return");
            EXPECT_TRUE(KeyboardFree(kActMs)) << "the password did not unlock";
        }
        return window;
    }

    // Text for failure messages: whether the window is viewable, its WM_STATE number, and the atom
    // names in _NET_WM_STATE, which are the same facts that ShownNormally() judges.
    std::string Describe(Window w) {
        Display* dpy = client_->dpy();
        const auto state = Longs(dpy, w, "WM_STATE", XInternAtom(dpy, "WM_STATE", False));
        std::string out = std::string(client_->Viewable(w) ? "viewable" : "not viewable") + ", WM_STATE " +
                          (state.empty() ? "none" : std::to_string(state[0])) + ", _NET_WM_STATE";
        for (unsigned long a : Longs(dpy, w, "_NET_WM_STATE", XA_ATOM)) {
            char* name = XGetAtomName(dpy, a);
            out += std::string(" ") + (name ? name : "?");
            if (name) XFree(name);
        }
        return out;
    }

    // Shown as a normal window: viewable, in the normal state, not hidden.
    bool ShownNormally(Window w) {
        Display* dpy = client_->dpy();
        const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
        const auto state = Longs(dpy, w, "WM_STATE", wmState);
        const auto netState = Longs(dpy, w, "_NET_WM_STATE", XA_ATOM);
        // WM_STATE and _NET_WM_STATE are separate properties that the window manager writes one
        // after the other, so a single look may catch a half-made change. The tests therefore poll
        // this check through WaitUntil().
        const Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
        return client_->Viewable(w) && !state.empty() && state[0] == NormalState &&
               std::find(netState.begin(), netState.end(), hidden) == netState.end();
    }
};

class Minimised : public WindowManagerE2e, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Minimised, ByTheWindowManagerTheWindowIsShownAgainAtOnce) {
    std::optional<Brask> brask;
    const Window window = StartIn(GetParam().mode, brask);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return ShownNormally(window); }, kActMs))
        << "not shown normally to begin with: " << Describe(window);

    // openbox honours an iconify request whatever the window's hints say.
    for (int round = 0; round < 2; ++round) {
        // The second round shows that the window still comes back after it has already been
        // restored once.
        SCOPED_TRACE(round);
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(Xdotool(*server_, {"windowminimize", std::to_string(window)}));
        EXPECT_TRUE(WaitUntil([&] { return ShownNormally(window); }, kActMs))
            << "still minimised " << kActMs << " ms after the window manager iconified it: " << Describe(window);
        Figure("iconified to shown again", MillisSince(asked));
    }
    EXPECT_TRUE(brask->Running());
    // Being iconified and shown again must not cost the lock its keyboard grab.
    if (GetParam().mode == Mode::Locked) {
        EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Minimised,
                         ::testing::Values(ModeCase{"first_password", Mode::FirstPassword},
                                           ModeCase{"locked", Mode::Locked}, ModeCase{"unlocked", Mode::Unlocked}),
                         [](const auto& info) { return std::string(info.param.name); });

// _NET_WM_ICON holds width, height and the ARGB pixels of each image.
TEST_F(WindowManagerE2e, TheIconGivesTheDesktopBothImages) {
    std::optional<Brask> brask;
    const Window window = StartIn(Mode::FirstPassword, brask);
    ASSERT_NE(window, 0u);
    std::vector<unsigned long> icon;
    // The assignment inside the predicate keeps the last value read, so once the wait succeeds,
    // icon already holds the property that made it succeed.
    ASSERT_TRUE(
        WaitUntil([&] { return !(icon = Longs(client_->dpy(), window, "_NET_WM_ICON", XA_CARDINAL)).empty(); }, kActMs))
        << "no _NET_WM_ICON";
    std::map<int, std::vector<unsigned long>> images;  // by width
    // Each image takes 2 + w * h longs. If the 32x32 image comes first it fills indexes 0 to 1025,
    // and the 16x16 one starts at 1026 and ends the list at 1284.
    for (size_t i = 0; i + 2 <= icon.size();) {
        const unsigned long w = icon[i], h = icon[i + 1];
        ASSERT_EQ(w, h);
        // This bound is checked before the copy below, so a wrong size in the data fails the test
        // instead of reading past the end of the vector.
        ASSERT_LE(i + 2 + w * h, icon.size());
        images[static_cast<int>(w)].assign(icon.begin() + static_cast<long>(i) + 2,
                                           icon.begin() + static_cast<long>(i + 2 + w * h));
        i += 2 + w * h;
    }
    ASSERT_EQ(images.count(32), 1u);
    ASSERT_EQ(images.count(16), 1u);
    // The small image is the program's own 16x16 drawing, not the large one
    // scaled down.
    const QImage small = QImage(BRASK_SOURCE_DIR "/resources/brask16.xpm").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(small.size(), QSize(16, 16));
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // A long may be 64 bits wide while a pixel uses 32, so the upper half is cut off
            // before comparing.
            const unsigned long got = images[16][static_cast<size_t>(y * 16 + x)] & 0xFFFFFFFFul;
            const QRgb want = small.pixel(x, y);
            // For a transparent pixel just the alpha byte is compared, since its colour is
            // invisible and may differ. An opaque pixel must match in all four bytes.
            if (qAlpha(want) == 0 ? (got >> 24) != 0 : got != want) ++differing;
        }
    EXPECT_EQ(differing, 0) << "the 16x16 image is not the program's 16x16 drawing";
}

}  // namespace
}  // namespace e2e
