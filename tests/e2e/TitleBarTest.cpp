// The lock window's title bar as another client sees it, with no window
// manager, under openbox and under xfwm4: the caption on a bar with no button
// and no window menu, the window manager drawing nothing of its own, the
// outer rectangle the window's own at the layout's heights, the pointer's
// confinement reaching into the title bar.  A message box's title bar the
// same.
#include <QColor>
#include <QImage>

#include "E2eTest.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace e2e {
namespace {

const std::string kPassword = "sesame7";

using testsupport::WindowManager;

int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

class TitleBarE2e : public E2eBase, public ::testing::TestWithParam<WmCase> {
protected:
    void SetUp() override { StartServer(GetParam().wm); }

    // The screen as it is now.
    QImage Screen() {
        const std::string file = temp_.path() + "/screen.png";
        if (server_->Run({"import", "-window", "root", file}) != 0) return {};
        QImage image(QString::fromStdString(file));
        std::filesystem::remove(file);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // What is wrong with the title bar at the top of outer on the screen;
    // empty when it is a bar of one colour, unlike the client area's, with
    // the caption in its middle and nothing at either end.
    std::string TitleBarFaults(const QImage& screen, const Rect& outer) {
        // The bar fills the frame above the client area inside the border,
        // but for one line above the client area.
        const QRect bar(outer.x + kBorderPx, outer.y + kBorderPx, outer.w - 2 * kBorderPx, kTitleBarPx - kBorderPx - 1);
        if (!screen.rect().contains(bar)) return "the bar is off the screen";
        std::map<QRgb, int> counts;
        for (int y = bar.top(); y <= bar.bottom(); ++y)
            for (int x = bar.left(); x <= bar.right(); ++x) ++counts[screen.pixel(x, y)];
        QRgb colour = 0;
        int most = 0;
        for (const auto& [c, n] : counts)
            if (n > most) colour = c, most = n;
        std::ostringstream faults;
        const QRgb face = screen.pixel(outer.x + kBorderPx + 1, outer.y + kTitleBarPx + 1);
        if (Distance(colour, face) < 60)
            faults << "the bar's colour " << QColor(colour).name().toStdString() << " is the client area's; ";
        if (most * 100 < bar.width() * bar.height() * 85)
            faults << "only " << most * 100 / (bar.width() * bar.height()) << "% of the bar is its colour; ";
        // The caption: text in the middle third.
        int text = 0;
        for (int y = bar.top(); y <= bar.bottom(); ++y)
            for (int x = bar.left() + bar.width() / 3; x < bar.left() + 2 * bar.width() / 3; ++x)
                if (Distance(screen.pixel(x, y), colour) > 100) ++text;
        if (text < 20) faults << "no caption in the middle of the bar (" << text << " text pixels); ";
        // No window menu at the left end, no button at the right end.
        for (const auto& [name, left] : {std::pair{"left", bar.left()}, {"right", bar.right() - bar.width() / 4}}) {
            int other = 0;
            for (int y = bar.top(); y <= bar.bottom(); ++y)
                for (int x = left; x <= left + bar.width() / 4; ++x)
                    if (screen.pixel(x, y) != colour) ++other;
            if (other) faults << other << " pixels of something drawn at the bar's " << name << " end; ";
        }
        return faults.str();
    }

    // The windows of the window manager's frame round w that show: viewable,
    // and either reaching outside w's rectangle or stacked above w (its
    // title bar, buttons, borders, handles).  Those stacked below w and
    // inside its rectangle are hidden behind it.
    std::vector<Window> FrameParts(Window w, const Rect& own) {
        std::vector<Window> parts;
        const Window top = client_->TopLevel(w);
        if (top == w) return parts;
        Window holder = w;
        while (holder && client_->ParentOf(holder) != top) holder = client_->ParentOf(holder);
        bool above = false;
        for (Window child : client_->ChildrenOf(top)) {
            if (child == holder) {
                above = true;
                continue;
            }
            std::vector<xcb_window_t> windows = client_->Descendants(child);
            windows.insert(windows.begin(), static_cast<xcb_window_t>(child));
            for (Window d : windows) {
                const auto r = client_->ClientRect(d);
                if (!client_->Viewable(d) || !r || r->w <= 0 || r->h <= 0) continue;
                const bool inside =
                    r->x >= own.x && r->y >= own.y && r->x + r->w <= own.x + own.w && r->y + r->h <= own.y + own.h;
                if (above || !inside) parts.push_back(d);
            }
        }
        return parts;
    }

    TempDir temp_;
};

TEST_P(TitleBarE2e, TheWindowDrawsItsTitleBarWithTheCaptionAndNoButtonAndHoldsItLocked) {
    Brask::Options o;
    o.server = server_.get();
    o.fileBytes = PasswordFileBytes(kPassword, "hint");
    Brask brask(o);
    const Window window = WaitLocked(brask);
    ASSERT_NE(window, 0u);

    // The window is the whole outer rectangle, 1800 twips high: the window
    // manager adds no frame.
    std::optional<Rect> own, outer;
    ASSERT_TRUE(WaitUntil(
        [&] {
            own = client_->ClientRect(window);
            outer = client_->OuterRect(window);
            return own && outer && *own == *outer && own->w == kOuterWidthPx && own->h == OuterPx(1800);
        },
        kActMs))
        << "window " << (own ? ToString(*own) : "none") << ", outer " << (outer ? ToString(*outer) : "none");
    const auto extents = client_->FrameExtents(window);
    if (extents) {
        EXPECT_EQ(*extents, (std::vector<long>{0, 0, 0, 0}));
    }
    EXPECT_EQ(FrameParts(window, *own), std::vector<Window>{}) << "windows of the window manager's frame show";
    EXPECT_EQ(client_->Name(window), "Brask");

    std::string faults;
    EXPECT_TRUE(WaitUntil([&] { return (faults = TitleBarFaults(Screen(), *outer)).empty(); }, kActMs)) << faults;

    if (GetParam().wm) {
        const auto actions = client_->AllowedActions(window);
        for (const char* forbidden : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                      "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_SHADE"})
            EXPECT_EQ(std::count(actions.begin(), actions.end(), forbidden), 0)
                << CaseName(GetParam()) << " allows " << forbidden;
    }

    // The confinement is the outer rectangle, title bar included: the screen's
    // top-left corner ends at the window's.
    int x, y;
    EXPECT_TRUE(WaitUntil(
        [&] {
            WarpAndRead(0, 0, x, y);
            return x == outer->x && y == outer->y;
        },
        kActMs))
        << "a warp to (0,0) ended at (" << x << "," << y << "), not at the corner of " << ToString(*outer);
    ASSERT_TRUE(TitleBarPoint(window, x, y));
    int px, py;
    WarpAndRead(x, y, px, py);
    EXPECT_EQ(px, x);
    EXPECT_EQ(py, y) << "the title bar lies outside the pointer's confinement";
    // The user cannot move the window by its title bar.
    Drag();
    EXPECT_TRUE(StaysTrueFor([&] { return client_->OuterRect(window) == outer; }, 700))
        << "the title bar drag moved the window from " << ToString(*outer) << " to "
        << ToString(*client_->OuterRect(window));
    EXPECT_TRUE(client_->KeyboardHeldElsewhere());
    EXPECT_TRUE(brask.Running());
}

// A message box carries its title as the window does: its own bar with the
// title in the middle, nothing at either end, and nothing of the window
// manager's frame round it.
TEST_P(TitleBarE2e, AMessageBoxDrawsItsTitleBarWithTheTitleAndNoButton) {
    Brask::Options o;
    o.server = server_.get();
    Brask brask(o);  // the first start: Exit says good-bye in a box
    const auto window = WaitForMainWindow(*client_, kStartMs);
    ASSERT_TRUE(window) << brask.Stderr();
    Key("alt+x");
    std::vector<Window> boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = client_->FindWindows("Good Bye", true)).empty(); }, kActMs))
        << "no good-bye box after Alt+X";
    const Window box = boxes[0];
    std::optional<Rect> own, outer;
    ASSERT_TRUE(WaitUntil(
        [&] {
            own = client_->ClientRect(box);
            outer = client_->OuterRect(box);
            return own && outer && *own == *outer && own->w > 2 * kTitleBarPx;
        },
        kActMs))
        << "box " << (own ? ToString(*own) : "none") << ", outer " << (outer ? ToString(*outer) : "none");
    EXPECT_EQ(FrameParts(box, *own), std::vector<Window>{}) << "windows of the window manager's frame show";
    std::string faults;
    EXPECT_TRUE(WaitUntil([&] { return (faults = TitleBarFaults(Screen(), *outer)).empty(); }, kActMs)) << faults;
    EXPECT_TRUE(WaitUntil([&] { return client_->Focus() == box; }, kActMs)) << "the box did not get the focus";
    Key("Return");
    EXPECT_NE(brask.Wait(kActMs), -1) << "answering the box did not end the program";
}

INSTANTIATE_TEST_SUITE_P(Wm, TitleBarE2e,
                         ::testing::Values(WmCase{std::nullopt}, WmCase{WindowManager::Openbox},
                                           WmCase{WindowManager::Xfwm4}),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace e2e
