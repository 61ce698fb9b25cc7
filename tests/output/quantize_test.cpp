// Palette reduction shared by the writers and the animated GIF: nearest-colour mapping,
// error diffusion and the chosen palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "output/gif/quantize.h"

namespace kv {
namespace {

// Fills a picture with one colour. Pixels are stored blue first, so the r, g, b arguments go in
// reversed; swapping them here would make the colour tests compare against the wrong palette
// entries.
Picture flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Picture p(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.pixel(x, y);
            px[0] = b;
            px[1] = g;
            px[2] = r;
        }
    return p;
}

// Fraction of pixels that carry the given palette index. It counts bytes, so it holds only for
// pictures with one byte per pixel, and an empty picture would divide zero by zero.
double shareOf(const Picture& indexed, uint8_t index) {
    size_t n = 0;
    for (size_t i = 0; i < indexed.sizeBytes(); ++i)
        n += indexed.data()[i] == index;
    return static_cast<double>(n) / static_cast<double>(indexed.sizeBytes());
}

// Nearest means the smallest sum of squared channel differences. (100,140,120) is 28² + 12² + 8² =
// 992 from the grey entry, so it maps to index 4 although green is its strongest channel.
TEST(MapToPalette, NearestEntryWithoutDithering) {
    const std::vector<PaletteEntry> palette = {{0, 0, 0},   {255, 0, 0},     {0, 255, 0},
                                               {0, 0, 255}, {128, 128, 128}, {255, 255, 255}};
    Picture p(6, 1, 3);
    const uint8_t colours[6][3] = {// R, G, B
                                   {10, 5, 0},    {240, 30, 20},   {100, 140, 120},
                                   {20, 20, 200}, {250, 250, 240}, {60, 60, 60}};
    for (int x = 0; x < 6; ++x) {
        p.pixel(x, 0)[2] = colours[x][0];
        p.pixel(x, 0)[1] = colours[x][1];
        p.pixel(x, 0)[0] = colours[x][2];
    }
    const Picture out = mapToPalette(p, palette, Dither::None);
    EXPECT_EQ(out.bytesPerPixel(), 1);
    EXPECT_EQ(out.palette, palette);
    // (60,60,60) is 3·60² from black and 3·68² from grey: black.
    const uint8_t expected[6] = {0, 1, 4, 3, 5, 0};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(*out.pixel(x, 0), expected[x]) << x;
}

// A flat grey between two palette colours: without diffusion every pixel takes the nearer
// one; with either kernel the mix keeps the grey's level on average.
TEST(MapToPalette, ErrorDiffusionKeepsTheAverage) {
    const std::vector<PaletteEntry> blackWhite = {{0, 0, 0}, {255, 255, 255}};
    const Picture grey = flat(64, 64, 64, 64, 64);
    // 64 is 64 levels from black and 191 from white, so without diffusion no pixel at all may turn
    // white.
    EXPECT_EQ(shareOf(mapToPalette(grey, blackWhite, Dither::None), 1), 0.0);
    for (Dither d : {Dither::FloydSteinberg, Dither::Stucki}) {
        const Picture out = mapToPalette(grey, blackWhite, d);
        // 64/255 is about 0.251, or some 1028 white pixels of 4096; the tolerance of 0.02 allows
        // about 82 either way, for error lost at the borders.
        EXPECT_NEAR(shareOf(out, 1), 64.0 / 255, 0.02) << int(d);
    }
}

TEST(MapToPalette, RejectsEmptyOrOversizedPalettes) {
    const Picture p = flat(2, 2, 1, 2, 3);
    EXPECT_THROW(mapToPalette(p, {}, Dither::None), std::invalid_argument);
    // Indices are single bytes, 0 to 255, so a 257th entry could not be addressed. The size alone
    // decides: these entries are all equal.
    const std::vector<PaletteEntry> tooMany(257);
    EXPECT_THROW(mapToPalette(p, tooMany, Dither::None), std::invalid_argument);
}

TEST(QuantizePicture, FewColoursAreKeptExactly) {
    Picture p(20, 10, 3);
    const PaletteEntry colours[3] = {{250, 10, 10}, {10, 200, 30}, {40, 40, 220}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Blocks seven pixels wide that move on by one colour per row, so neighbours differ
            // both ways. With each colour in the palette there is no error to diffuse, and
            // dithering must change nothing.
            const PaletteEntry& c = colours[(x / 7 + y) % 3];
            p.pixel(x, y)[0] = c.b;
            p.pixel(x, y)[1] = c.g;
            p.pixel(x, y)[2] = c.r;
        }
    for (Dither d : {Dither::None, Dither::FloydSteinberg, Dither::Stucki}) {
        const Picture out = quantizePicture(p, 16, d);
        ASSERT_LE(out.palette.size(), 16u);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // The order of the palette is free, so the colour behind the index is compared;
                // at() throws on an index beyond the palette.
                const PaletteEntry& c = out.palette.at(*out.pixel(x, y));
                EXPECT_EQ(c, colours[(x / 7 + y) % 3]) << x << "," << y << " dither " << int(d);
            }
    }
}

// Blue and green alone tell the pixels apart, which gives 4096 different colours, far above the
// largest limit. The highest value is 63 * 4 = 252, so no channel wraps.
TEST(QuantizePicture, ManyColoursFitTheLimit) {
    Picture p(64, 64, 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            p.pixel(x, y)[0] = static_cast<uint8_t>(x * 4);
            p.pixel(x, y)[1] = static_cast<uint8_t>(y * 4);
            p.pixel(x, y)[2] = static_cast<uint8_t>((x + y) * 2);
        }
    for (int limit : {2, 16, 256}) {
        const Picture out = quantizePicture(p, limit, Dither::FloydSteinberg);
        EXPECT_LE(out.palette.size(), static_cast<size_t>(limit));
        std::set<uint8_t> used(out.data(), out.data() + out.sizeBytes());
        // The set is sorted, so its last element is the highest index in use; it must point inside
        // a palette that may be smaller than the limit.
        EXPECT_LT(*used.rbegin(), out.palette.size());
    }
    EXPECT_THROW(quantizePicture(p, 1, Dither::None), std::invalid_argument);
}

TEST(ChoosePalette, SpendsTheColoursOnTheImportantPixels) {
    // Four colours on the left, four others on the right, room for four: the palette is
    // the side that matters, exactly.
    const PaletteEntry left[4] = {{250, 10, 10}, {200, 120, 0}, {240, 240, 40}, {120, 0, 60}};
    const PaletteEntry right[4] = {{10, 10, 250}, {0, 160, 160}, {30, 230, 30}, {90, 90, 90}};
    Picture p(32, 16, 3);
    std::vector<uint8_t> importance(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Each row holds all eight colours in blocks of four pixels, 64 pixels per colour
            // overall. Areas are equal, so only the importance can favour the left side.
            const PaletteEntry& c = x < 16 ? left[(x / 4 + y) % 4] : right[(x / 4 + y) % 4];
            p.pixel(x, y)[0] = c.b;
            p.pixel(x, y)[1] = c.g;
            p.pixel(x, y)[2] = c.r;
            // One weight per pixel, row by row, with 32 as the picture's width.
            importance[static_cast<size_t>(y) * 32 + x] = x < 16 ? 255 : 0;
        }
    const std::vector<PaletteEntry> palette = choosePalette(p, 4, importance);
    ASSERT_EQ(palette.size(), 4u);
    for (const PaletteEntry& c : left)
        EXPECT_NE(std::find(palette.begin(), palette.end(), c), palette.end())
            << int(c.r) << "," << int(c.g) << "," << int(c.b);

    // An empty importance list is accepted, unlike one of the wrong length.
    EXPECT_LE(choosePalette(p, 8, {}).size(), 8u);
    // Leaves 511 weights for 512 pixels. This comes last because it spoils the list for further
    // calls.
    importance.pop_back();
    EXPECT_THROW(choosePalette(p, 4, importance), std::invalid_argument);
}

TEST(ReduceToBlackWhite, AcceptsPalettePictures) {
    // The black/white picture the B/W effect leaves goes through unchanged.
    Picture p(4, 1, 1);
    p.palette = {{0, 0, 0}, {255, 255, 255}};
    const uint8_t pattern[4] = {0, 1, 1, 0};
    std::copy_n(pattern, 4, p.data());
    const Picture out = reduceToBlackWhite(p, Dither::Stucki);
    EXPECT_EQ(out.palette, p.palette);
    // Raw indices are compared, so swapping the two palette entries would fail even if the picture
    // looked the same.
    EXPECT_TRUE(std::equal(pattern, pattern + 4, out.data()));
}

} // namespace
} // namespace kv
