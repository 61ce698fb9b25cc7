// Output size and resampling: the size rule, the nearest-neighbour sampling, the filtered
// kernels against a direct double-precision evaluation, and the limits.
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace kv {
namespace {

// Checks size parsing and resampling on small generated pictures whose right result can be worked
// out by hand or by a slow reference. coordinatePicture stores a pixel's position in its own
// bytes, so a sampled result shows which source pixel it came from. For the filtered kernels,
// kernelValue feeds weightMatrix, whose horizontal and vertical weights are summed over the whole
// source and compared with ResamplePicture. Refusal shows in two ways: ResamplePicture returns a
// null picture, while ResampleToOutput returns false and leaves its picture alone. The tests share
// no state and can run in any order.
TEST(OutputSize, OriginalOrFieldsReadAsIntegers) {
    const PictureSize video{1280, 720};
    SizeChoice choice;
    choice.widthText = "320";
    choice.heightText = "240";
    // The mode has not been set yet, so this also fixes the default of SizeChoice: the texts 320
    // and 240 are ignored.
    EXPECT_EQ(OutputSize(choice, video), video);

    choice.mode = SizeMode::UserDefined;
    struct Case {
        const char* text;
        int value;
    };
    // The whole text must be one integer with at most one sign; a fraction, a leading space,
    // trailing letters or a value too big for int gives 1. Zero and negative numbers come through
    // unchanged, because their meaning is settled later, in ResamplePicture.
    const Case cases[] = {{"640", 640}, {"0", 0},   {"+5", 5},  {"-3", -3},
                          {"12.5", 1},  {"", 1},    {"abc", 1}, {"99999999999", 1},
                          {"7x", 1},    {"+-4", 1}, {" 8", 1}};
    for (const Case& c : cases) {
        choice.widthText = c.text;
        choice.heightText = "360";
        // The other field holds a valid number, which shows that the fallback works per field:
        // "abc" by 360 gives 1 x 360, not 1 x 1.
        EXPECT_EQ(OutputSize(choice, video), (PictureSize{c.value, 360})) << c.text;
        choice.widthText = "640";
        choice.heightText = c.text;
        EXPECT_EQ(OutputSize(choice, video), (PictureSize{640, c.value})) << c.text;
    }
}

// A picture whose pixel (x, y) holds x, y and x + y in its three channels.
Picture coordinatePicture(int w, int h, int bpp) {
    Picture p(w, h, bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cast wraps above 255, so positions stay exact only while x + y fits a byte. With
            // one byte per pixel this value serves as the palette index.
            p.pixel(x, y)[0] = static_cast<uint8_t>(x);
            if (bpp > 1) {
                p.pixel(x, y)[1] = static_cast<uint8_t>(y);
                p.pixel(x, y)[2] = static_cast<uint8_t>(x + y);
            }
        }
    return p;
}

TEST(ResamplePicture, NearestTakesFlooredSourceColumnsAndRowsFromTheTop) {
    const Picture source = coordinatePicture(5, 3, 3);
    // Columns floor(x * 5 / 8), rows floor(y * 3 / 5).
    const Picture up = ResamplePicture(source, {8, 5}, ResampleFilter::Sawtooth);
    ASSERT_EQ(up.width(), 8);
    ASSERT_EQ(up.height(), 5);
    // Flooring differs from rounding here: x = 3 gives 15 / 8 = 1.875 and must take column 1, and
    // y = 3 gives 9 / 5 = 1.8 and must take row 1.
    const int columns[] = {0, 0, 1, 1, 2, 3, 3, 4};
    const int rows[] = {0, 0, 1, 1, 2};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(up.pixel(x, y)[0], columns[x]) << x << "," << y;
            EXPECT_EQ(up.pixel(x, y)[1], rows[y]) << x << "," << y;
            EXPECT_EQ(up.pixel(x, y)[2], columns[x] + rows[y]) << x << "," << y;
        }
    // Columns floor(x * 5 / 3) = 0, 1, 3; rows floor(y * 3 / 2) = 0, 1.
    const Picture down = ResamplePicture(source, {3, 2}, ResampleFilter::Sawtooth);
    ASSERT_EQ(down.width(), 3);
    ASSERT_EQ(down.height(), 2);
    // These columns also rule out sampling at pixel centres, which would take floor(2.5 * 5 / 3) =
    // 4 here and floor(1.5 * 5 / 3) = 2 for x = 1.
    EXPECT_EQ(down.pixel(2, 0)[0], 3);
    EXPECT_EQ(down.pixel(1, 0)[0], 1);
    EXPECT_EQ(down.pixel(0, 1)[1], 1);
}

TEST(ResamplePicture, PalettePicturesAreSampledByNearestAndKeepPalette) {
    Picture source = coordinatePicture(4, 4, 1);
    source.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // Sharpen is asked for on purpose. Palette indices cannot be averaged: the mean of entries 0
    // and 2 would be entry 1, an unrelated colour.
    const Picture result = ResamplePicture(source, {2, 8}, ResampleFilter::Sharpen);
    ASSERT_EQ(result.bytesPerPixel(), 1);
    EXPECT_EQ(result.palette, source.palette);
    EXPECT_EQ(result.pixel(1, 7)[0], 2); // column floor(1 * 4 / 2)
}

TEST(ResamplePicture, FlatStaysFlat) {
    // Against the 37 x 23 source these cover shrinking both ways, enlarging both ways, and one
    // direction of each, as in 3 x 40 and 64 x 2.
    const std::vector<PictureSize> targets = {{1, 1}, {3, 40}, {17, 9}, {64, 2}, {200, 150}};
    for (ResampleFilter filter :
         {ResampleFilter::Smooth, ResampleFilter::Sharpen, ResampleFilter::Sawtooth})
        for (int bpp : {3, 4}) {
            Picture source(37, 23, bpp);
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    uint8_t* px = source.pixel(x, y);
                    // Weights that do not sum exactly to one would shift 77, and the two extremes
                    // reveal rounding that leaves the byte range.
                    px[0] = 0;
                    px[1] = 77;
                    px[2] = 255;
                    if (bpp == 4) px[3] = 255;
                }
            for (PictureSize target : targets) {
                SCOPED_TRACE(testing::Message()
                             << "filter " << static_cast<int>(filter) << " bpp " << bpp << " to "
                             << target.width << "x" << target.height);
                const Picture result = ResamplePicture(source, target, filter);
                ASSERT_EQ(result.width(), target.width);
                ASSERT_EQ(result.height(), target.height);
                for (int y = 0; y < result.height(); ++y)
                    for (int x = 0; x < result.width(); ++x) {
                        const uint8_t* px = result.pixel(x, y);
                        ASSERT_EQ(px[0], 0);
                        ASSERT_EQ(px[1], 77);
                        ASSERT_EQ(px[2], 255);
                    }
            }
        }
}

TEST(ResamplePicture, ZeroKeepsTheSourceSideUnfiltered) {
    // Every row the same, every column different: changing only the height must leave
    // each row exactly as it was (no filtering along the row), and the other way round.
    Picture rows(9, 6, 3);
    Picture columns(6, 9, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            for (int c = 0; c < 3; ++c) {
                // Neighbours jump between about 10 and 200, so even slight filtering along this
                // direction would change the values. The second picture is the same pattern with x
                // and y swapped.
                rows.pixel(x, y)[c] = static_cast<uint8_t>(x % 2 ? 200 : 10 + x);
                columns.pixel(y, x)[c] = static_cast<uint8_t>(x % 2 ? 200 : 10 + x);
            }
    for (ResampleFilter filter : {ResampleFilter::Smooth, ResampleFilter::Sharpen}) {
        const Picture taller = ResamplePicture(rows, {0, 14}, filter);
        ASSERT_EQ(taller.width(), 9);
        ASSERT_EQ(taller.height(), 14);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(taller.pixel(x, y)[1], rows.pixel(x, 0)[1]);

        // The width goes from 6 down to 3 here, so this covers reduction, while the case above
        // enlarges 6 rows to 14.
        const Picture wider = ResamplePicture(columns, {3, 0}, filter);
        ASSERT_EQ(wider.width(), 3);
        ASSERT_EQ(wider.height(), 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(wider.pixel(x, y)[0], columns.pixel(0, y)[0]);

        // Filtering at scale 1 would not be harmless: Smooth weights a pixel by 2/3 and each
        // direct neighbour by 1/6, which would blur this pattern.
        EXPECT_EQ(ResamplePicture(rows, {0, 0}, filter), rows);
    }
}

// A step from 0 to 255 enlarged with Lanczos-3: the ringing on both sides is clamped, so
// nothing wraps around; a gentle ramp stays within a few levels of its own range.
TEST(ResamplePicture, LanczosUpscaleStaysInRange) {
    // Columns 0 to 3 are not written, so the dark half relies on a new Picture starting at zero.
    Picture step(8, 1, 3);
    for (int x = 4; x < 8; ++x)
        std::fill_n(step.pixel(x, 0), 3, 255);
    const Picture bigStep = ResamplePicture(step, {64, 3}, ResampleFilter::Sharpen);
    ASSERT_EQ(bigStep.width(), 64);
    EXPECT_EQ(bigStep.pixel(0, 0)[0], 0);
    EXPECT_EQ(bigStep.pixel(63, 2)[0], 255);
    // Output x is centred on source position (x + 0.5) / 8 - 0.5; the step lies at 3.5.
    // More than 0.9 source pixels from it, a wrapped undershoot would show as 200 and more.
    for (int x = 0; x < 64; ++x) {
        const int v = bigStep.pixel(x, 1)[2];
        // Output 24 maps to 24.5 / 8 - 0.5 = 2.5625 and output 39 to 4.4375, both 0.9375 from the
        // step. Outputs 25 to 38 form the transition and are left unchecked.
        if (x <= 24) {
            EXPECT_LE(v, 40) << "x=" << x;
        }
        if (x >= 39) {
            EXPECT_GE(v, 215) << "x=" << x;
        }
    }

    Picture ramp(8, 2, 4);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            std::fill_n(ramp.pixel(x, y), 4, 60 + 20 * x);
    const Picture bigRamp = ResamplePicture(ramp, {41, 5}, ResampleFilter::Sharpen);
    for (int x = 0; x < 41; ++x) {
        const int v = bigRamp.pixel(x, 2)[0];
        EXPECT_GE(v, 60 - 4) << "x=" << x;
        EXPECT_LE(v, 200 + 4) << "x=" << x;
    }
}

// Output (x, y) evaluated directly: the separable kernel sum over all source pixels in
// double precision, positions mapped through pixel centres, borders replicated.
double kernelValue(ResampleFilter filter, double x) {
    x = std::fabs(x);
    if (filter == ResampleFilter::Smooth) {
        // A cubic B-spline reaching two pixels. Both pieces give 1/6 at x = 1, so the curve has no
        // jump there.
        if (x < 1) return 2.0 / 3.0 - x * x + x * x * x / 2;
        if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
        return 0;
    }
    if (x >= 3) return 0;
    // The formula below would be 0 / 0 at the centre; its limit is 1.
    if (x == 0) return 1;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

std::vector<std::vector<double>> weightMatrix(int from, int to, ResampleFilter filter) {
    std::vector<std::vector<double>> m(to, std::vector<double>(from, 0.0));
    const double scale = static_cast<double>(to) / from;
    // When shrinking, the kernel is widened to cover the source pixels that merge into one output.
    // From 23 to 9 the stretch is about 2.56, so Lanczos reaches about 7.7 pixels instead of 3.
    const double stretch = scale < 1 ? 1 / scale : 1;
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        double total = 0;
        // The 40 must exceed three times the stretch. The strongest reduction used here, 17 to 4,
        // needs 12.75; a test shrinking more than about 13 times would need a wider window.
        for (int j = static_cast<int>(centre) - 40; j <= static_cast<int>(centre) + 40; ++j) {
            const double w = kernelValue(filter, (j - centre) / stretch);
            // Positions beyond the border add their weight to the edge pixel, so this must
            // accumulate: j = -2, -1 and 0 all land in column 0.
            m[i][std::clamp(j, 0, from - 1)] += w;
            total += w;
        }
        // Kernel values taken at whole-pixel steps do not sum to an exact constant, so each row is
        // scaled to one to keep flat areas at their level.
        for (double& w : m[i])
            w /= total;
    }
    return m;
}

TEST(ResamplePicture, FilteredMatchesDirectEvaluation) {
    // A smooth picture: its ringing never reaches 0 or 255, so the only differences from
    // the direct sum are the roundings of the 8-bit pass between the two directions.
    Picture source(23, 17, 3);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            for (int c = 0; c < 3; ++c)
                source.pixel(x, y)[c] =
                    static_cast<uint8_t>(128 + 60 * std::sin(0.45 * x + c) * std::cos(0.3 * y - c) +
                                         20 * std::sin(0.2 * (x + y)));

    // The last target keeps the width of 23, which exercises a vertical pass alone.
    const std::vector<PictureSize> targets = {{9, 5}, {40, 31}, {7, 50}, {60, 4}, {23, 30}};
    for (ResampleFilter filter : {ResampleFilter::Smooth, ResampleFilter::Sharpen})
        for (PictureSize target : targets) {
            SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(filter) << " to "
                                            << target.width << "x" << target.height);
            const Picture result = ResamplePicture(source, target, filter);
            ASSERT_EQ(result.width(), target.width);
            ASSERT_EQ(result.height(), target.height);
            const bool sameWidth = target.width == source.width();
            const auto wx = weightMatrix(source.width(), target.width, filter);
            const auto wy = weightMatrix(source.height(), target.height, filter);
            int worst = 0;
            for (int y = 0; y < target.height; ++y)
                for (int x = 0; x < target.width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        double sum = 0;
                        for (int sy = 0; sy < source.height(); ++sy)
                            for (int sx = 0; sx < source.width(); ++sx) {
                                // An unchanged width must skip the horizontal filter, so its
                                // weight is 1 for the same column and 0 elsewhere. No target keeps
                                // the height, so the vertical weights need no such case.
                                const double horizontal = sameWidth ? (sx == x) : wx[x][sx];
                                sum += wy[y][sy] * horizontal * source.pixel(sx, sy)[c];
                            }
                        const int expected =
                            static_cast<int>(std::lround(std::clamp(sum, 0.0, 255.0)));
                        worst = std::max(worst, std::abs(result.pixel(x, y)[c] - expected));
                    }
            EXPECT_LE(worst, 1);
        }
}

TEST(ResamplePicture, RefusesSizesItCannotMake) {
    const Picture source = coordinatePicture(4, 4, 3);
    // Negative sizes matter because OutputSize passes them on. In the last entry neither side
    // exceeds kMaxResampleSide, so the refusal must come from the total number of pixels.
    const PictureSize refused[] = {{-1, 4},
                                   {4, -1},
                                   {kMaxResampleSide + 1, 4},
                                   {4, kMaxResampleSide + 1},
                                   {kMaxResampleSide, kMaxResampleSide}};
    for (PictureSize size : refused)
        EXPECT_TRUE(ResamplePicture(source, size, ResampleFilter::Sawtooth).isNull())
            << size.width << "x" << size.height;
    EXPECT_TRUE(ResamplePicture(Picture{}, {4, 4}, ResampleFilter::Sharpen).isNull());
}

TEST(ResampleToOutput, ResamplesOnlyWhenTheOutputSizeDiffersFromTheVideo) {
    const Picture source = coordinatePicture(8, 6, 3);
    SizeChoice choice;
    choice.mode = SizeMode::UserDefined;
    choice.filter = ResampleFilter::Smooth;

    choice.widthText = "8";
    choice.heightText = "6";
    Picture p = source;
    // True means the picture is ready for output, not that it was resampled.
    EXPECT_TRUE(ResampleToOutput(p, choice, {8, 6}));
    EXPECT_EQ(p, source); // same size: not even filtered

    choice.mode = SizeMode::Original;
    choice.widthText = "3";
    EXPECT_TRUE(ResampleToOutput(p, choice, {8, 6}));
    EXPECT_EQ(p, source);

    choice.mode = SizeMode::UserDefined;
    choice.widthText = "4";
    choice.heightText = "0";
    // The chosen size reads as 4 x 0, which differs from the video, so resampling runs and the
    // zero keeps the 6 source rows.
    EXPECT_TRUE(ResampleToOutput(p, choice, {8, 6}));
    EXPECT_EQ(p.width(), 4);
    EXPECT_EQ(p.height(), 6);

    p = source;
    choice.widthText = "-4";
    // A refused size must not replace the caller's picture with the null result. The copy is
    // restored first because the previous step shrank it.
    EXPECT_FALSE(ResampleToOutput(p, choice, {8, 6}));
    EXPECT_EQ(p, source);
}

} // namespace
} // namespace kv
