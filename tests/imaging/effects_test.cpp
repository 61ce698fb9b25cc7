// The effects: the defining cases of each one's arithmetic, Blur's and Sharpen's in-place
// order on small pictures worked out by hand, and the vectorised kernels against a plain
// pixel-by-pixel statement of each effect on pictures whose widths hit every tail.
#include "imaging/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace kv {
namespace {

// Channels are ints so that expected values can be written as plain arithmetic. The members run
// red, green, blue, while a Picture stores blue first; makePicture and rgbAt do the swap.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed EXPECT_EQ print the colours as numbers. It has to be in the namespace of Rgb for
// the test library to find it.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A picture of rows of pixels given top row first; the fourth byte is `x`.
Picture makePicture(const std::vector<std::vector<Rgb>>& rows, int bpp, uint8_t x = 0) {
    // The size comes from the first row, so there must be at least one row, and the other rows
    // must be no shorter than the first or the loop reads past their end.
    Picture p(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), bpp);
    for (int y = 0; y < p.height(); ++y)
        for (int i = 0; i < p.width(); ++i) {
            uint8_t* px = p.pixel(i, y);
            px[0] = static_cast<uint8_t>(rows[y][i].b);
            px[1] = static_cast<uint8_t>(rows[y][i].g);
            px[2] = static_cast<uint8_t>(rows[y][i].r);
            // With three bytes per pixel, px[3] is not part of this pixel, so the fourth byte is
            // written for four-byte pictures alone.
            if (bpp == 4) px[3] = x;
        }
    return p;
}

// The reverse of makePicture for one pixel. The fourth byte is dropped, so tests that care about
// it read it directly.
Rgb rgbAt(const Picture& p, int x, int y) {
    const uint8_t* px = p.pixel(x, y);
    return {px[2], px[1], px[0]};
}

// A picture of gray levels given top row first.
Picture grayPicture(const std::vector<std::vector<int>>& rows, int bpp) {
    std::vector<std::vector<Rgb>> colours;
    for (const auto& row : rows) {
        colours.emplace_back();
        for (int v : row)
            colours.back().push_back({v, v, v});
    }
    return makePicture(colours, bpp);
}

// Reads a gray picture back, top row first, as the counterpart of grayPicture. The check is an
// EXPECT because an ASSERT returns without a value and would not compile in a function that
// returns one. Red stands for all three channels once they are known to be equal.
std::vector<std::vector<int>> grayRows(const Picture& p) {
    std::vector<std::vector<int>> rows(p.height());
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const Rgb c = rgbAt(p, x, y);
            EXPECT_TRUE(c.r == c.g && c.g == c.b) << "pixel " << x << "," << y << " " << c;
            rows[y].push_back(c.r);
        }
    return rows;
}

TEST(EffectNames, CaptionsAndTagsRoundTrip) {
    // The position in this list is the tag, so the order is part of what is tested: moving an
    // effect in the enum without moving its caption here fails.
    const char* captions[] = {"None",    "Black/White", "GrayScale", "Emboss", "Invert", "Blur",
                              "Sharpen", "Noise",       "Brighten",  "Red",    "Green",  "Blue"};
    for (int tag = 0; tag < kEffectCount; ++tag) {
        const Effect effect = effectFromTag(tag);
        EXPECT_EQ(static_cast<int>(effect), tag);
        EXPECT_EQ(effectCaption(effect), captions[tag]);
        EXPECT_EQ(effectFromCaption(captions[tag]), effect);
    }
    // Near misses in case or trailing space and an unrelated text all fall back to None, as does
    // the empty caption.
    for (const char* other : {"", "none", "Black/white", "Grayscale", "Blur ", "1280 x 720"})
        EXPECT_EQ(effectFromCaption(other), Effect::None) << other;
    // The tags just outside the valid range of 0 to 11 also give None.
    EXPECT_EQ(effectFromTag(-1), Effect::None);
    EXPECT_EQ(effectFromTag(12), Effect::None);
}

// One row of input pixels with the row expected from it. Both must have the same length, which the
// width check in the test enforces.
struct PixelCase {
    const char* name;
    Effect effect;
    EffectVariant variant;
    std::vector<Rgb> in;
    std::vector<Rgb> out;
};

constexpr auto kFrame = EffectVariant::Frame;
constexpr auto kPicture = EffectVariant::Picture;

// One row of pixels in, one row out, in 24 and in 32 bits per pixel.
TEST(EffectArithmetic, DefiningCases) {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // Emboss halves the next pixel plus 255 minus the pixel itself: red 100 followed by 20 gives
    // (20 + 255 - 100) / 2 = 87. The last pixel of a row has no right neighbour and becomes 127.
    // GrayScale depends on the variant: pure red gives 85 for a frame, but 21 * 255 / 100 = 53 for
    // a picture.
    const std::vector<PixelCase> cases = {
        {"None", Effect::None, kFrame, {{1, 2, 3}, {250, 128, 0}}, {{1, 2, 3}, {250, 128, 0}}},
        {"B/W threshold",
         Effect::BlackWhite,
         kFrame,
         {{127, 127, 127}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
         {black, white, black, white, black}},
        {"GrayScale frame",
         Effect::GrayScale,
         kFrame,
         {white, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {2, 2, 2}, {3, 3, 3}, black},
         {white, {85, 85, 85}, {85, 85, 85}, {85, 85, 85}, {0, 0, 0}, {3, 3, 3}, black}},
        {"GrayScale picture",
         Effect::GrayScale,
         kPicture,
         {white, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, black},
         {white, {53, 53, 53}, {181, 181, 181}, {20, 20, 20}, black}},
        {"Emboss",
         Effect::Emboss,
         kFrame,
         {{100, 50, 0}, {20, 250, 255}, {9, 9, 9}},
         {{87, 227, 255}, {(9 + 235) / 2, (9 + 5) / 2, 4}, {127, 127, 127}}},
        {"Emboss flat",
         Effect::Emboss,
         kPicture,
         {{10, 200, 37}, {10, 200, 37}, {10, 200, 37}},
         {{127, 127, 127}, {127, 127, 127}, {127, 127, 127}}},
        {"Emboss one pixel", Effect::Emboss, kFrame, {{3, 99, 250}}, {{127, 127, 127}}},
        {"Invert", Effect::Invert, kPicture, {{10, 20, 30}, black}, {{245, 235, 225}, white}},
        {"Brighten",
         Effect::Brighten,
         kFrame,
         {{0, 128, 255}, {1, 254, 64}},
         {{0, 191, 255}, {1, 254, 111}}},
        {"Red", Effect::Red, kFrame, {{10, 20, 30}}, {{10, 0, 0}}},
        {"Green", Effect::Green, kPicture, {{10, 20, 30}}, {{0, 20, 0}}},
        {"Blue", Effect::Blue, kFrame, {{10, 20, 30}}, {{0, 0, 30}}},
    };
    for (const PixelCase& c : cases) {
        for (int bpp : {3, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bpp << " bytes per pixel");
            Picture p = makePicture({c.in}, bpp);
            ApplyEffect(p, c.effect, c.variant);
            // These cases must keep their pixel size. The palette result of Black/White's picture
            // variant has its own test below.
            ASSERT_EQ(p.bytesPerPixel(), bpp);
            ASSERT_EQ(p.width(), static_cast<int>(c.out.size()));
            for (int x = 0; x < p.width(); ++x)
                EXPECT_EQ(rgbAt(p, x, 0), c.out[x]) << "x=" << x;
        }
    }
}

TEST(EffectArithmetic, NoneLeavesEveryByte) {
    // The fourth byte starts as 77, a value that neither clearing nor filling it would leave
    // behind.
    Picture p = makePicture({{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}}, 4, 77);
    const Picture before = p;
    ApplyEffect(p, Effect::None, kFrame);
    // The overload taking a caption treats unknown text as None, in line with effectFromCaption.
    ApplyEffect(p, "not an effect", kPicture);
    EXPECT_EQ(p, before);
}

TEST(EffectArithmetic, BlackWhitePictureVariantLeavesTwoColourPalette) {
    for (int bpp : {3, 4}) {
        Picture p =
            makePicture({{{127, 127, 127}, {128, 128, 128}}, {{0, 255, 0}, {255, 0, 0}}}, bpp);
        ApplyEffect(p, Effect::BlackWhite, kPicture);
        // The picture variant turns colours into palette indices, so the pixel size is asserted
        // before any byte is read as an index. Gray 127 and pure red become index 0, gray 128 and
        // pure green index 1.
        ASSERT_EQ(p.bytesPerPixel(), 1);
        ASSERT_EQ(p.width(), 2);
        ASSERT_EQ(p.height(), 2);
        ASSERT_EQ(p.palette.size(), 2u);
        EXPECT_EQ(p.palette[0], (PaletteEntry{0, 0, 0}));
        EXPECT_EQ(p.palette[1], (PaletteEntry{255, 255, 255}));
        EXPECT_EQ(*p.pixel(0, 0), 0);
        EXPECT_EQ(*p.pixel(1, 0), 1);
        EXPECT_EQ(*p.pixel(0, 1), 1);
        EXPECT_EQ(*p.pixel(1, 1), 0);
    }
}

TEST(EffectArithmetic, InvertTwiceRestoresAndFrameVariantInvertsFourthByte) {
    Picture p = makePicture({{{10, 20, 30}, {0, 128, 255}}}, 4, 0);
    const Picture before = p;
    ApplyEffect(p, Effect::Invert, kFrame);
    // The fourth byte went in as 0, so 255 shows that the frame variant inverts it too. The second
    // Invert has to bring it back to 0 for the comparison with the start to hold.
    EXPECT_EQ(p.pixel(0, 0)[3], 255);
    EXPECT_EQ(rgbAt(p, 1, 0), (Rgb{255, 127, 0}));
    ApplyEffect(p, Effect::Invert, kFrame);
    EXPECT_EQ(p, before);

    Picture q = makePicture({{{10, 20, 30}, {0, 128, 255}}}, 3);
    const Picture q0 = q;
    ApplyEffect(q, Effect::Invert, kPicture);
    EXPECT_NE(q, q0);
    ApplyEffect(q, Effect::Invert, kPicture);
    EXPECT_EQ(q, q0);
}

TEST(EffectArithmetic, BlurAndSharpenKeepFlatAndSinglePixelPictures) {
    // Flat pictures are fixed points of both effects: Blur gives 4v / 4 = v and Sharpen (10v - 4v)
    // / 6 = v, for example (2510 - 1004) / 6 = 251. The sizes include a single column and a single
    // row, where the clamped neighbours fall back on the same line of pixels.
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 5}, {7, 1}, {9, 8}, {70, 4}};
    for (Effect effect : {Effect::Blur, Effect::Sharpen})
        for (int bpp : {3, 4})
            for (auto [w, h] : sizes) {
                SCOPED_TRACE(testing::Message()
                             << effectCaption(effect) << " " << w << "x" << h << " bpp " << bpp);
                std::vector<std::vector<Rgb>> rows(h, std::vector<Rgb>(w, Rgb{17, 140, 251}));
                // A constant 255 would also survive being filtered, so this test does not tell
                // whether the fourth byte takes part.
                Picture p = makePicture(rows, bpp, 255);
                const Picture before = p;
                ApplyEffect(p, effect, kFrame);
                EXPECT_EQ(p, before);
            }
    // With one pixel, clamping makes all four neighbours the pixel itself, so the flat rule
    // applies to any colour.
    Picture one = makePicture({{{200, 3, 90}}}, 3);
    const Picture before = one;
    ApplyEffect(one, Effect::Blur, kPicture);
    EXPECT_EQ(one, before);
    ApplyEffect(one, Effect::Sharpen, kPicture);
    EXPECT_EQ(one, before);
}

// Worked by hand on the stored rows, bottom row first (j = 0 is the bottom of the
// picture). Two columns: every pixel reads columns 0 and 1 of the rows j - s and j + s
// (clamped). In rows where clamping lands on the row itself, the pixel on the left
// already holds its new value when the right one is done.
//   start            j0 [0 200]   j1 [40 80]    j2 [120 255]
//   s=1  j0: (0+200+40+80)/4=80, (80+200+40+80)/4=100          -> [80 100]
//        j1: (80+100+120+255)/4=138 for both                   -> [138 138]
//        j2: (138+138+120+255)/4=162, (138+138+162+255)/4=173   -> [162 173]
//   s=2  j0: (80+100+162+173)/4=128, (128+100+162+173)/4=140    -> [128 140]
//        j1: (128+140+162+173)/4=150                           -> [150 150]
//        j2: (128+140+162+173)/4=150, (128+140+150+173)/4=147   -> [150 147]
//   s=3  j0: (128+140+150+147)/4=141, (141+140+150+147)/4=144   -> [141 144]
//        j1: (141+144+150+147)/4=145                           -> [145 145]
//        j2: (141+144+150+147)/4=145, (141+144+145+147)/4=144   -> [145 144]
TEST(EffectArithmetic, BlurWorksInPlaceFromTheBottomRowUp) {
    for (int bpp : {3, 4}) {
        Picture p = grayPicture({{120, 255}, {40, 80}, {0, 200}}, bpp); // top row first
        // The order shows in the first pass already: the bottom row becomes 80 and 100, while
        // reading from an untouched copy would give 80 for both pixels.
        ApplyEffect(p, Effect::Blur, kPicture);
        EXPECT_EQ(grayRows(p), (std::vector<std::vector<int>>{{145, 144}, {145, 145}, {141, 144}}));
    }
}

// Sharpen by hand, stored rows bottom first: j0 [10 50 90], j1 [200 0 100].
//   j0 (earlier row = j0 itself, later row = j1):
//     x0: 10*10 - (10+50+200+0)   = -160 -> 0
//     x1: 10*50 - (0+90+200+100)  = 110  -> 110/6 = 18
//     x2: 10*90 - (18+90+0+100)   = 692  -> 115
//   j1 (earlier row = j0 = [0 18 115], later row = j1 itself):
//     x0: 10*200 - (0+18+200+0)   = 1782 -> 297 -> 255
//     x1: 10*0 - (0+115+255+100)  < 0    -> 0
//     x2: 10*100 - (18+115+0+100) = 767  -> 127
TEST(EffectArithmetic, SharpenWorksInPlaceFromTheBottomRowUp) {
    for (int bpp : {3, 4}) {
        Picture p = grayPicture({{200, 0, 100}, {10, 50, 90}}, bpp);
        ApplyEffect(p, Effect::Sharpen, kFrame);
        // The bottom right value depends on working in place. From an untouched copy it would be
        // (900 - (50 + 90 + 0 + 100)) / 6 = 110, but its left neighbour has already changed from
        // 50 to 18, which gives 115.
        EXPECT_EQ(grayRows(p), (std::vector<std::vector<int>>{{255, 0, 127}, {0, 18, 115}}));
    }
}

TEST(EffectArithmetic, NoiseAddsOneOffsetPerPixelInRange) {
    // Channels 100 never clamp and show the offset; 10 and 250 show the clamping.
    Picture p(200, 100, 4);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            p.pixel(x, y)[0] = 10;
            p.pixel(x, y)[1] = 100;
            p.pixel(x, y)[2] = 250;
        }
    ApplyEffect(p, Effect::Noise, kFrame);
    std::set<int> seen;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const uint8_t* px = p.pixel(x, y);
            // Green started at 100, so its change is the pixel's offset. The same offset must then
            // explain blue and red, which proves one draw per pixel and not one per channel.
            const int r = px[1] - 100;
            ASSERT_GE(r, -25);
            ASSERT_LE(r, 24);
            // Blue starts at 10 and hits the floor for offsets below -10; red starts at 250 and
            // hits the ceiling for offsets above 5.
            ASSERT_EQ(px[0], std::max(10 + r, 0));
            ASSERT_EQ(px[2], std::min(250 + r, 255));
            seen.insert(r);
        }
    // 20,000 draws leave none of the 50 values out unless the generator is broken.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(EffectArithmetic, EmptyAndPalettePicturesAreLeftAlone) {
    // One byte per pixel holds palette indices, on which channel arithmetic would have no meaning,
    // so each effect has to leave such a picture as it is.
    Picture palette(3, 2, 1);
    palette.palette = {{0, 0, 0}, {255, 255, 255}};
    palette.pixel(1, 1)[0] = 1;
    const Picture paletteBefore = palette;
    for (int e = 0; e < kEffectCount; ++e)
        for (auto variant : {kFrame, kPicture}) {
            // Zero width with a height of 3 is still an empty picture. Its pixel size must stay 3
            // even for Black/White's picture variant, which turns a filled picture into a palette
            // one.
            Picture empty(0, 3, 3);
            ApplyEffect(empty, effectFromTag(e), variant);
            EXPECT_TRUE(empty.isNull());
            EXPECT_EQ(empty.bytesPerPixel(), 3);
            ApplyEffect(palette, effectFromTag(e), variant);
            EXPECT_EQ(palette, paletteBefore);
        }
}

// --- The block kernels against a plain statement of each effect --------------------------

// Each effect written out pixel by pixel, channel by channel, on rows in storage order.
class Reference {
public:
    // The effects work on the object's own member, so one source picture can serve many runs.
    explicit Reference(const Picture& p) : m_p(p) {}
    const Picture& picture() const { return m_p; }

    // States the colour channels alone: the fourth byte is left untouched, and Black/White gives
    // three equal channels in both variants. Callers must not compare it with the palette result
    // of the picture variant.
    void apply(Effect effect, EffectVariant variant) {
        switch (effect) {
        case Effect::BlackWhite:
            return perPixel([](int& r, int& g, int& b) {
                // The weights add up to 256, so a gray level v weighs 256 * v. Level 127 gives
                // exactly 32512 and stays black; 128 gives 32768 and turns white.
                const int v = 77 * r + 150 * g + 29 * b > 32512 ? 255 : 0;
                r = g = b = v;
            });
        case Effect::GrayScale:
            if (variant == kFrame)
                return perPixel([](int& r, int& g, int& b) {
                    // Each channel is cut to a whole number before the three are added, so the
                    // order of the steps matters: 2 gives 0 per channel and black, 3 gives 1 per
                    // channel and gray 3, and 255 gives 85 per channel and 255 in all.
                    auto t = [](int v) { return v * 22102 / 65536; };
                    r = g = b = t(r) + t(g) + t(b);
                });
            // Here the weighted sum is divided once, with weights adding up to 100, so white stays
            // at 25500 / 100 = 255.
            return perPixel(
                [](int& r, int& g, int& b) { r = g = b = (21 * r + 71 * g + 8 * b) / 100; });
        case Effect::Brighten:
            return perChannel([](int v) {
                // For 128 this is 255 - 127 * 127 / 255 = 191.7, cut to 191.
                return static_cast<int>(std::floor(255.0 - (255.0 - v) * (255.0 - v) / 255.0));
            });
        case Effect::Invert:
            return perChannel([](int v) { return 255 - v; });
        case Effect::Emboss:
            for (int j = 0; j < h(); ++j) {
                // Going left to right is what makes this work in place: the right neighbour still
                // has its original value when it is read.
                for (int x = 0; x + 1 < w(); ++x)
                    for (int c = 0; c < 3; ++c)
                        at(x, j, c) = (at(x + 1, j, c) + 255 - at(x, j, c)) / 2;
                // 127 is what the formula gives when a pixel is its own neighbour: (v + 255 - v) /
                // 2. In a row of one pixel the loop above does not run and this is the whole
                // effect.
                for (int c = 0; c < 3; ++c)
                    at(w() - 1, j, c) = 127;
            }
            return;
        case Effect::Blur:
            // Three full passes with neighbours 1, 2 and 3 steps away, each starting from the
            // result of the one before. Merging them into one loop over the pixels would change
            // the result.
            for (int s = 1; s <= 3; ++s)
                diagonal(s, false);
            return;
        case Effect::Sharpen:
            return diagonal(1, true);
        case Effect::Red:
            return perPixel([](int&, int& g, int& b) { g = b = 0; });
        case Effect::Green:
            return perPixel([](int& r, int&, int& b) { r = b = 0; });
        case Effect::Blue:
            return perPixel([](int& r, int& g, int&) { r = g = 0; });
        // None and Noise end up here and change nothing. Noise has no predictable result to state.
        default:
            return;
        }
    }

private:
    int w() const { return m_p.width(); }
    int h() const { return m_p.height(); }
    // Channel c (0 blue, 1 green, 2 red) of pixel x in stored row j (0 = bottom row).
    uint8_t& at(int x, int j, int c) { return m_p.pixel(x, h() - 1 - j)[c]; }

    // Bytes are widened to ints for the arithmetic and cut back afterwards. The function must
    // leave values from 0 to 255, because the cast would wrap others instead of clamping them.
    template <class F> void perPixel(F f) {
        for (int j = 0; j < h(); ++j)
            for (int x = 0; x < w(); ++x) {
                int b = at(x, j, 0), g = at(x, j, 1), r = at(x, j, 2);
                f(r, g, b);
                at(x, j, 0) = static_cast<uint8_t>(b);
                at(x, j, 1) = static_cast<uint8_t>(g);
                at(x, j, 2) = static_cast<uint8_t>(r);
            }
    }
    template <class F> void perChannel(F f) {
        perPixel([&](int& r, int& g, int& b) {
            r = f(r);
            g = f(g);
            b = f(b);
        });
    }
    // Combines each pixel with its four diagonal neighbours at distance s, and writes into the
    // picture it reads from.
    void diagonal(int s, bool sharpen) {
        // Coordinates outside the picture move to the nearest edge. The picture needs at least one
        // pixel each way, or the clamp bounds would be reversed.
        auto cx = [&](int x) { return std::clamp(x, 0, w() - 1); };
        auto cj = [&](int j) { return std::clamp(j, 0, h() - 1); };
        // The order is part of the definition: stored rows from the bottom up, pixels from left to
        // right. Later pixels read values already replaced, so swapping these loops gives
        // different numbers.
        for (int j = 0; j < h(); ++j)
            for (int x = 0; x < w(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const int sum = at(cx(x - s), cj(j - s), c) + at(cx(x + s), cj(j - s), c) +
                                    at(cx(x - s), cj(j + s), c) + at(cx(x + s), cj(j + s), c);
                    // Sharpen can leave the byte range on both sides, so it is clamped after the
                    // division: 1782 / 6 = 297 becomes 255. The average of four bytes cannot
                    // exceed 255 and needs no clamp.
                    const int v =
                        sharpen ? std::clamp((10 * at(x, j, c) - sum) / 6, 0, 255) : sum / 4;
                    at(x, j, c) = static_cast<uint8_t>(v);
                }
    }

    Picture m_p;
};

// Stops at the first difference and describes it in where, which stays as it was if the pictures
// agree. The second picture must be at least as large as the first. The fourth byte is left out
// because Reference does not model what Invert does to it.
bool sameChannels(const Picture& a, const Picture& b, std::string& where) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c)
                if (a.pixel(x, y)[c] != b.pixel(x, y)[c]) {
                    where = "x=" + std::to_string(x) + " y=" + std::to_string(y) +
                            " c=" + std::to_string(c) + ": " + std::to_string(a.pixel(x, y)[c]) +
                            " vs " + std::to_string(b.pixel(x, y)[c]);
                    return false;
                }
    return true;
}

TEST(EffectKernels, MatchPlainStatementOnRandomPictures) {
    // The fixed seed gives the same pictures on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    // The small sizes force clamping on both sides at once: with 5 columns and Blur's distance of
    // 3, the middle pixel reaches for columns -1 and 5.
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {2, 7},  {5, 2},  {6, 6},
                                                    {7, 3}, {17, 5}, {83, 9}, {130, 4}};
    const Effect effects[] = {
        Effect::BlackWhite, Effect::GrayScale, Effect::Emboss, Effect::Invert, Effect::Blur,
        Effect::Sharpen,    Effect::Brighten,  Effect::Red,    Effect::Green,  Effect::Blue};
    for (auto [w, h] : sizes)
        for (int bpp : {3, 4}) {
            Picture source(w, h, bpp);
            // Fills the raw storage, so the fourth byte is random as well. The cast keeps the low
            // 8 bits of each draw.
            for (size_t i = 0; i < source.sizeBytes(); ++i)
                source.data()[i] = static_cast<uint8_t>(rng());
            for (Effect effect : effects)
                for (auto variant : {kFrame, kPicture}) {
                    // This combination yields palette indices, one byte per pixel, which cannot be
                    // compared channel by channel.
                    if (effect == Effect::BlackWhite && variant == kPicture) continue;
                    SCOPED_TRACE(testing::Message()
                                 << effectCaption(effect) << " " << w << "x" << h << " bpp " << bpp
                                 << " variant " << static_cast<int>(variant));
                    // A fresh copy for each run keeps one effect from working on the output of
                    // another.
                    Picture p = source;
                    ApplyEffect(p, effect, variant);
                    Reference ref(source);
                    ref.apply(effect, variant);
                    std::string where;
                    EXPECT_TRUE(sameChannels(p, ref.picture(), where)) << where;
                }
        }
}

// Every gray level through Brighten against the screen blend in floating point.
TEST(EffectKernels, BrightenMatchesScreenBlendForEveryLevel) {
    // One row of 256 pixels holds each level once, at the x of the same number.
    Picture p(256, 1, 3);
    for (int v = 0; v < 256; ++v)
        p.pixel(v, 0)[0] = p.pixel(v, 0)[1] = p.pixel(v, 0)[2] = v;
    ApplyEffect(p, Effect::Brighten, kPicture);
    for (int v = 0; v < 256; ++v) {
        // The blend is never negative, so the cast cuts it just as the floor in Reference does.
        // Level 64 gives 255 - 191 * 191 / 255 = 111.9, so 111.
        const int expected = static_cast<int>(255.0 - (255.0 - v) * (255.0 - v) / 255.0);
        EXPECT_EQ(p.pixel(v, 0)[1], expected) << "v=" << v;
    }
}

} // namespace
} // namespace kv
