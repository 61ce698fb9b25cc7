// Turning pictures upright: each transform moves the corners where its name says.
#include <gtest/gtest.h>

#include "media/ff_orientation.h"

using namespace kv;

namespace {

// A 3x2 picture whose pixel (x, y) holds 10 * y + x + 1 in its blue byte.
Picture corners(int bpp) {
    // Only byte 0 of each pixel is set, so one pattern serves every pixel size; the six values all
    // differ, so a pixel that lands in the wrong place shows up.
    Picture p(3, 2, bpp);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            p.pixel(x, y)[0] = static_cast<uint8_t>(10 * y + x + 1);
    return p;
}

} // namespace

TEST(Orientation, EachTransformPutsTheCornersInPlace) {
    // Source:  1  2  3
    //         11 12 13
    struct Case {
        DisplayTransform t;
        // Expected size after the transform: quarter turns and transposes swap 3x2 to 2x3, the
        // others keep it.
        int w, h;
        // Read with the new width: Clockwise gives rows 11 1, 12 2, 13 3, so the source's left
        // column, bottom to top, becomes the top row.
        std::vector<int> rows; // blue bytes, top row first
    } cases[] = {
        {DisplayTransform::None, 3, 2, {1, 2, 3, 11, 12, 13}},
        {DisplayTransform::Clockwise, 2, 3, {11, 1, 12, 2, 13, 3}},
        {DisplayTransform::CounterClockwise, 2, 3, {3, 13, 2, 12, 1, 11}},
        {DisplayTransform::Transpose, 2, 3, {1, 11, 2, 12, 3, 13}},
        {DisplayTransform::AntiTranspose, 2, 3, {13, 3, 12, 2, 11, 1}},
        {DisplayTransform::HalfTurn, 3, 2, {13, 12, 11, 3, 2, 1}},
        {DisplayTransform::FlipHorizontal, 3, 2, {3, 2, 1, 13, 12, 11}},
        {DisplayTransform::FlipVertical, 3, 2, {11, 12, 13, 1, 2, 3}},
    };
    for (int bpp : {1, 3, 4}) {
        const Picture src = corners(bpp);
        for (const auto& c : cases) {
            // Starts without a size, so the transform itself has to set the dimensions and pixel
            // size checked below.
            Picture dst;
            ApplyDisplayTransform(src, dst, c.t);
            ASSERT_EQ(dst.width(), c.w) << static_cast<int>(c.t);
            ASSERT_EQ(dst.height(), c.h) << static_cast<int>(c.t);
            ASSERT_EQ(dst.bytesPerPixel(), bpp);
            std::vector<int> got;
            for (int y = 0; y < dst.height(); ++y)
                for (int x = 0; x < dst.width(); ++x)
                    got.push_back(dst.pixel(x, y)[0]);
            EXPECT_EQ(got, c.rows)
                << "transform " << static_cast<int>(c.t) << ", " << bpp << " bytes per pixel";
            EXPECT_TRUE(dst.guardIntact());
        }
    }
}

TEST(Orientation, SquarePixelWidthRoundsToEven) {
    struct Case {
        // The width is scaled by num/den and made even: 640 * 4 / 3 = 853.3 gives 854, and 1 * 1 /
        // 100 gives 2, not 0. A 1:1 ratio leaves even an odd 721 alone, and a zero numerator keeps
        // the stored 720.
        int w, num, den, want;
    } cases[] = {
        {720, 64, 45, 1024}, {720, 16, 15, 768}, {720, 8, 9, 640}, {720, 1, 1, 720},
        {720, 0, 1, 720},    {721, 1, 1, 721},   {5, 1, 3, 2},     {1, 1, 100, 2},
        {640, 4, 3, 854},    {90, 500, 1, 90}, // an absurd ratio keeps the stored width
    };
    for (const auto& c : cases)
        EXPECT_EQ(SquarePixelWidth(c.w, c.num, c.den), c.want)
            << c.w << " at " << c.num << ":" << c.den;
}
