// The letterbox rectangle of the preview.
#include "preview/fit_rect.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The last two members are the right and bottom edges, not a size; they equal w and h only because
// the corner is at 0, 0.
IntRect sized(int w, int h) {
    return {0, 0, w, h};
}

TEST(FitRect, Cases) {
    struct Case {
        const char* name;
        IntRect picture, target, expected;
    };
    // The bar is rounded once and taken off both sides: 55.06 gives 55 and 903 - 55 = 848. So the
    // 1 x 10000 picture, scaled to 0.04 pixels wide, still gets one column: its bar of 451.48
    // gives 451 and 903 - 451 = 452.
    const Case cases[] = {
        // sx = 1.4175, sy = 1.6143: full height, bar (903 - 1280 / 1.6143) / 2 = 55.06.
        {"1280x720 in 903x446", sized(1280, 720), sized(903, 446), {55, 0, 848, 446}},
        {"exact proportions", sized(1600, 900), sized(800, 450), {0, 0, 800, 450}},
        {"same size", sized(320, 240), sized(320, 240), {0, 0, 320, 240}},
        // sx = 3, sy = 1.667: full width, bar (480 - 800 / 3) / 2 = 106.67.
        {"wide picture", sized(1920, 800), sized(640, 480), {0, 107, 640, 373}},
        // Bars of 0.5 and 1.5 round to the even 0 and 2.
        {"half bar rounds down to even", sized(200, 100), sized(200, 101), {0, 0, 200, 101}},
        {"half bar rounds up to even", sized(200, 100), sized(200, 103), {0, 2, 200, 101}},
        {"offset target", sized(100, 100), {10, 20, 210, 120}, {60, 20, 160, 120}},
        {"picture rectangle offset", {5, 5, 105, 55}, sized(100, 100), {0, 25, 100, 75}},
        {"tall thin picture", sized(1, 10000), sized(903, 446), {451, 0, 452, 446}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitRect(c.picture, c.target), c.expected) << c.name;
    }
}

TEST(FitRect, EmptyPictureOrTargetGivesEmptyRectangle) {
    // Empty means no width and no height at the target's top left corner, here 7, 9, rather than
    // at the origin.
    const IntRect empty{7, 9, 7, 9};
    const IntRect target{7, 9, 107, 59};
    EXPECT_EQ(FitRect(sized(0, 720), target), empty);
    EXPECT_EQ(FitRect(sized(1280, 0), target), empty);
    EXPECT_EQ(FitRect(sized(0, 0), target), empty);
    // A target lacking just one dimension still collapses in both.
    EXPECT_EQ(FitRect(sized(1280, 720), {7, 9, 7, 59}), empty);
    EXPECT_EQ(FitRect(sized(1280, 720), {7, 9, 107, 9}), empty);
    // A negative width is treated like zero, not mirrored.
    EXPECT_EQ(FitRect(sized(-5, 720), target), empty);
}

} // namespace
} // namespace kv
