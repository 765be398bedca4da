// Where the window opens: its designed frame where that lies on the screen, else moved
// onto it and shrunk only where it is larger than the screen.

#include "AppTestSupport.h"

#include "app/Placement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>
#include <ostream>

using app::FrameOnScreen;

namespace {

// The exclusive right and bottom edges are 192 + 696 = 888 and 107 + 480 = 587, so a free area of
// 888x587 at the origin is the smallest one there that holds the frame unmoved.
constexpr QRect kDesigned(192, 107, 696, 480);

struct PlacementCase {
    const char *what;
    QRect screen; // the screen's free area in its own pixels
    int scale;    // device pixels per device-independent pixel
    QRect frame;  // device-independent pixels
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its description
// instead of the struct's bytes.
void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.what;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, TheDesignedFrameLiesWhollyOnTheScreen)
{
    const PlacementCase &c = GetParam();
    // Qt gives the screen in device-independent pixels.
    const QRect screen(c.screen.topLeft() / c.scale, c.screen.size() / c.scale);
    const QRect frame = FrameOnScreen(kDesigned, screen);
    EXPECT_EQ(frame, c.frame);
    // Also checks the table itself: an expected frame that sticks out of its screen fails here
    // even when it equals the result.
    EXPECT_TRUE(screen.contains(frame));
}

// Each moved coordinate is the free area's far edge less the frame's extent: 800 - 696 = 104
// across. For the screen above at 2, the area runs from -1024 to -512, so the top is -512 - 480 =
// -992.
INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    ::testing::Values(
        PlacementCase{"1920x1080 at 1 keeps the design", {0, 0, 1920, 1080}, 1, kDesigned},
        PlacementCase{"exactly the design's extent", {0, 0, 888, 587}, 1, kDesigned},
        PlacementCase{"1280x1024 at 2 moves left and up and narrows",
                      {0, 0, 1280, 1024},
                      2,
                      {0, 32, 640, 480}},
        PlacementCase{"1920x1080 at 2 moves up only as far as needed",
                      {0, 0, 1920, 1080},
                      2,
                      {192, 60, 696, 480}},
        PlacementCase{"800x600 at 1 moves left and up", {0, 0, 800, 600}, 1, {104, 107, 696, 480}},
        PlacementCase{"800x500 at 1 lies at the top", {0, 0, 800, 500}, 1, {104, 20, 696, 480}},
        PlacementCase{"640x400 at 1 shrinks to the screen", {0, 0, 640, 400}, 1, {0, 0, 640, 400}},
        PlacementCase{"a panel above: the free area starts lower",
                      {0, 40, 1024, 728},
                      1,
                      {192, 107, 696, 480}},
        PlacementCase{
            "a panel on the left of a small screen", {100, 0, 700, 600}, 1, {104, 107, 696, 480}},
        PlacementCase{
            "a second screen right of the first", {1920, 0, 1280, 1024}, 1, {1920, 107, 696, 480}},
        PlacementCase{"a second screen at 2, above the first",
                      {0, -2048, 1280, 1024},
                      2,
                      {0, -992, 640, 480}}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

TEST(Placement, AScreenOfNoSizeLeavesTheDesign)
{
    // A null rectangle is 0x0; shrinking to it would leave no window.
    EXPECT_EQ(FrameOnScreen(kDesigned, QRect()), kDesigned);
}

TEST(Placement, PlaceFrameMovesTheFrameAndSizesTheClientArea)
{
    // Qt needs its application object before a QWidget is constructed.
    testsupport::EnsureQtApp();
    QWidget window;
    const QRect screen = window.screen()->availableGeometry();
    const QMargins margins(3, 25, 3, 3);
    app::PlaceFrame(window, kDesigned, margins);
    const QRect frame = FrameOnScreen(kDesigned, screen);
    EXPECT_EQ(window.pos(), frame.topLeft());
    // The margins lie inside the placed frame: 3 + 3 = 6 across and 25 + 3 = 28 down, giving a
    // 690x452 client area where the design fits.
    EXPECT_EQ(window.size(), QSize(frame.width() - 6, frame.height() - 28));
}

} // namespace
