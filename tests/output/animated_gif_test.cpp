// The animated GIF: our files are played back with giflib's reader (its own compositing of
// transparency, crops and colour maps below) and every shown picture must be exactly the
// input picture after the same palette reduction, for as long as the delays say. Also the
// strip limit, the delays, the extensions of a single picture, the fixed palettes and
// cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "output/formats/encode_support.h"
#include "output/formats/safe_file.h"
#include "output/gif/animated_gif.h"
#include "output/gif/gif_best_quality.h"
#include "output/gif/gif_optimize.h"
#include "output/gif/gif_palettes.h"
#include "output/gif/quantize.h"
#include "output/readback.h"
#include "support/test_support.h"

namespace kv {
namespace {

using Bytes = std::vector<uint8_t>;

// A picture as R, G, B bytes, top row first.
using test::Rgb;

struct ShownImage {
    Rgb picture; // the whole screen after this image was drawn
    int delayCs = 0;
    bool hasControlExtension = false;
    bool hasLocalMap = false;
    bool cropped = false; // drawn smaller than the screen
    int transparentIndex = -1;
};

struct Playback {
    bool ok = false;
    std::string signature;
    bool hasGlobalMap = false;
    int globalMapSize = 0;
    bool loopOnFirst = false;       // NETSCAPE2.0 with loop count 0 on image 0
    bool loopBeforeControl = false; // ... placed before image 0's Graphic Control Extension
    int loopExtensions = 0;         // on all images
    std::vector<ShownImage> images;
};

int readFromBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<std::pair<const Bytes*, size_t>*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(length), src->first->size() - src->second);
    std::memcpy(out, src->first->data() + src->second, n);
    src->second += n;
    return static_cast<int>(n);
}

// Plays the GIF in `bytes`: each image is drawn onto the screen left by the ones before
// (transparent pixels leave it, disposal "none" keeps it).
Playback play(const Bytes& bytes) {
    Playback out;
    if (bytes.size() >= 6) out.signature.assign(bytes.begin(), bytes.begin() + 6);
    std::pair<const Bytes*, size_t> source{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, readFromBytes, &error);
    if (!gif) return out;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return out;
    }
    out.hasGlobalMap = gif->SColorMap != nullptr;
    out.globalMapSize = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    Rgb screen{gif->SWidth, gif->SHeight,
               Bytes(static_cast<size_t>(gif->SWidth) * gif->SHeight * 3)};
    out.ok = true;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        ShownImage shown;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        bool sawControl = false;
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
                DGifExtensionToGCB(block.ByteCount, block.Bytes, &gcb);
                shown.hasControlExtension = true;
                sawControl = true;
            } else if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                       std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
                ++out.loopExtensions;
                const ExtensionBlock* sub =
                    e + 1 < image.ExtensionBlockCount ? &image.ExtensionBlocks[e + 1] : nullptr;
                if (i == 0 && sub && sub->ByteCount == 3 && sub->Bytes[0] == 1 &&
                    sub->Bytes[1] == 0 && sub->Bytes[2] == 0) {
                    out.loopOnFirst = true;
                    out.loopBeforeControl = !sawControl;
                }
            }
        }
        shown.delayCs = gcb.DelayTime;
        shown.transparentIndex = gcb.TransparentColor;
        const GifImageDesc& d = image.ImageDesc;
        shown.hasLocalMap = d.ColorMap != nullptr;
        shown.cropped = d.Width != gif->SWidth || d.Height != gif->SHeight;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Left + d.Width > gif->SWidth || d.Top + d.Height > gif->SHeight) {
            out.ok = false;
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
                if (index == gcb.TransparentColor) continue;
                if (index >= map->ColorCount) out.ok = false;
                const GifColorType c = map->Colors[index % map->ColorCount];
                uint8_t* p = screen.pixels.data() +
                             (static_cast<size_t>(y + d.Top) * screen.width + x + d.Left) * 3;
                p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
            }
        shown.picture = screen;
        out.images.push_back(std::move(shown));
    }
    DGifCloseFile(gif, &error);
    return out;
}

void paint(Picture& p, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + h && y < p.height(); ++y)
        for (int x = x0; x < x0 + w && x < p.width(); ++x) {
            uint8_t* px = p.pixel(x, y);
            px[0] = b, px[1] = g, px[2] = r;
        }
}

// A small scene: a colour gradient background (static), a square moving over it, and
// a picture repeated unchanged (index 3 equals index 2).
std::vector<Picture> movingSquare(int count, int bytesPerPixel = 3) {
    std::vector<Picture> out;
    for (int n = 0; n < count; ++n) {
        const int shown = n >= 3 ? n - 1 : n;
        Picture p(48, 32, bytesPerPixel);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                uint8_t* px = p.pixel(x, y);
                px[0] = static_cast<uint8_t>(x * 5);
                px[1] = static_cast<uint8_t>(y * 7);
                px[2] = static_cast<uint8_t>(200 - x * 3);
            }
        paint(p, 4 + shown * 6, 8, 10, 10, 250, 240, 20);
        out.push_back(std::move(p));
    }
    return out;
}

Bytes encodeAll(const FormatOptions& options, const std::vector<Picture>& pictures) {
    AnimatedGifBuilder builder(options, pictures.at(0).width(), pictures.at(0).height());
    for (const Picture& p : pictures)
        EXPECT_TRUE(builder.addPicture(p));
    std::optional<Bytes> bytes = builder.encode({});
    return bytes ? *bytes : Bytes{};
}

// Each input picture reduced to a fixed palette on its own, as an unoptimised GIF would
// show it.
Rgb reducedAlone(const Picture& p, GifQuality quality, bool dither) {
    return test::toRgb(reduceToGifPalette(p, quality, dither));
}

// The screens the "Best Quality" images show: the pictures steadied and reduced one after
// another, each image drawn over the ones before, without any of the file's optimisation.
std::vector<Rgb> bestQualityScreens(const std::vector<Picture>& pictures, bool dither) {
    std::vector<Picture> steady;
    for (const Picture& p : pictures) {
        Picture storage;
        const Picture& bgr = detail::asBgr24(p, storage);
        steady.push_back(bgr);
    }
    steadyStillPixels(steady, BestQualityGifReducer::kSteadySpread,
                      BestQualityGifReducer::kSteadyDrift);
    BestQualityGifReducer reducer(steady.at(0).width(), steady.at(0).height(),
                                  dither ? Dither::FloydSteinberg : Dither::None);
    Rgb screen{steady[0].width(), steady[0].height(), {}};
    screen.pixels.resize(static_cast<size_t>(screen.width) * screen.height * 3);
    std::vector<Rgb> out;
    for (const Picture& p : steady) {
        const GifFrame f = reducer.next(p);
        EXPECT_LE(f.palette.size(), 256u);
        for (size_t i = 0; i < f.pixels.size(); ++i) {
            if (f.pixels[i] == f.transparentIndex) continue;
            const PaletteEntry c = f.palette.at(f.pixels[i]);
            uint8_t* d = screen.pixels.data() + i * 3;
            d[0] = c.r, d[1] = c.g, d[2] = c.b;
        }
        out.push_back(screen);
    }
    return out;
}

// Peak signal-to-noise ratio of `shown` against `source`, in dB.
double psnrOf(const Rgb& shown, const Rgb& source) {
    double sum = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
        const double d = double(shown.pixels[i]) - double(source.pixels.at(i));
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(shown.pixels.size()) / sum);
}

struct QualityCase {
    GifQuality quality;
    bool dither;
};

class EveryQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(EveryQuality, OptimisedFileShowsExactlyTheReducedPicturesForTheirTime) {
    const auto [quality, dither] = GetParam();
    FormatOptions options;
    options.gifQuality = quality;
    options.gifDither = dither;
    options.gifDelaySeconds = 0.2;
    const std::vector<Picture> pictures = movingSquare(6, 4);
    const Playback gif = play(encodeAll(options, pictures));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.signature, "GIF89a");
    EXPECT_TRUE(gif.loopOnFirst);
    EXPECT_TRUE(gif.loopBeforeControl);
    EXPECT_EQ(gif.loopExtensions, 1);

    // Walk the shown images: each stands for delay / 20 input pictures, and shows it as
    // reduced without the file's optimisation ("Best Quality": reduced against the
    // pictures before, and close to the picture itself).
    const std::vector<Rgb> best =
        quality == GifQuality::Best ? bestQualityScreens(pictures, dither) : std::vector<Rgb>{};
    size_t next = 0;
    for (size_t i = 0; i < gif.images.size(); ++i) {
        const ShownImage& image = gif.images[i];
        ASSERT_EQ(image.delayCs % 20, 0) << i;
        ASSERT_GT(image.delayCs, 0) << i;
        for (int k = 0; k < image.delayCs / 20; ++k, ++next) {
            ASSERT_LT(next, pictures.size());
            if (quality == GifQuality::Best) {
                EXPECT_TRUE(image.picture == best[next])
                    << "image " << i << " should show picture " << next;
                EXPECT_GT(psnrOf(image.picture, test::toRgb(pictures[next])), 30.0) << next;
            } else {
                EXPECT_TRUE(image.picture == reducedAlone(pictures[next], quality, dither))
                    << "image " << i << " should show picture " << next;
            }
        }
    }
    EXPECT_EQ(next, pictures.size());

    // It was optimised: the unchanged picture went into its predecessor's time, and the
    // others draw only the box the square moved in.
    EXPECT_EQ(gif.images.size(), pictures.size() - 1);
    for (size_t i = 1; i < gif.images.size(); ++i)
        EXPECT_TRUE(gif.images[i].cropped) << i;
    // The fixed palettes share one colour map.
    if (quality != GifQuality::Best) {
        EXPECT_TRUE(gif.hasGlobalMap);
        for (const ShownImage& image : gif.images)
            EXPECT_FALSE(image.hasLocalMap);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AnimatedGif, EveryQuality,
    ::testing::Values(
        QualityCase{GifQuality::Best, true}, QualityCase{GifQuality::Best, false},
        QualityCase{GifQuality::Netscape216, true}, QualityCase{GifQuality::Netscape216, false},
        QualityCase{GifQuality::GrayScale, true}, QualityCase{GifQuality::GrayScale, false},
        QualityCase{GifQuality::Windows20, true}, QualityCase{GifQuality::Windows20, false},
        QualityCase{GifQuality::Windows4Gray, true}, QualityCase{GifQuality::Windows4Gray, false},
        QualityCase{GifQuality::Monochrome, true}, QualityCase{GifQuality::Monochrome, false}));

// A picture whose colour says its number, so no two are alike and neighbours differ
// clearly.
Picture numbered(int width, int height, int n) {
    Picture p(width, height, 3);
    paint(p, 0, 0, width, height, static_cast<uint8_t>(n), static_cast<uint8_t>(n * 101),
          static_cast<uint8_t>(255 - n));
    return p;
}

TEST(AnimatedGif, BestQualityStripStopsBeforeSixtyThreeThousandRows) {
    struct Case {
        int height;
        int collected;
    };
    for (const Case c : {Case{480, 131}, Case{1080, 58}, Case{63000, 1}, Case{63001, 0}}) {
        SCOPED_TRACE(c.height);
        AnimatedGifBuilder builder(FormatOptions{}, 2, c.height);
        int added = 0;
        while (builder.addPicture(numbered(2, c.height, added)))
            ++added;
        EXPECT_EQ(added, c.collected);
        EXPECT_EQ(builder.pictureCount(), c.collected);
        if (c.height == 480) {
            const std::optional<Bytes> bytes = builder.encode({});
            ASSERT_TRUE(bytes);
            EXPECT_EQ(play(*bytes).images.size(), 131u);
        }
    }
    // The fixed palettes collect no strip and have no such limit.
    FormatOptions grey;
    grey.gifQuality = GifQuality::GrayScale;
    AnimatedGifBuilder builder(grey, 1, 1080);
    for (int n = 0; n < 60; ++n)
        EXPECT_TRUE(builder.addPicture(numbered(1, 1080, n)));
}

TEST(AnimatedGif, DelayIsRoundedToHundredths) {
    struct Case {
        double seconds;
        int hundredths;
    };
    const Case cases[] = {{0.5, 50},    {0.01, 1},
                          {5, 500},     {0.125, 12},
                          {0.375, 38},  {0.1, 10},
                          {0, 0},       {-1, 0},
                          {1e9, 65535}, {std::numeric_limits<double>::quiet_NaN(), 10}};
    for (const Case& c : cases)
        EXPECT_EQ(gifDelayHundredths(c.seconds), c.hundredths) << c.seconds;

    for (GifQuality quality : {GifQuality::Best, GifQuality::Netscape216}) {
        FormatOptions options;
        options.gifQuality = quality;
        options.gifDelaySeconds = 0.5;
        std::vector<Picture> pictures;
        for (int n = 0; n < 3; ++n)
            pictures.push_back(numbered(4, 4, n * 40));
        const Playback gif = play(encodeAll(options, pictures));
        ASSERT_EQ(gif.images.size(), 3u);
        for (const ShownImage& image : gif.images)
            EXPECT_EQ(image.delayCs, 50);
    }
}

TEST(AnimatedGif, DelayIsTakenWhenEachPictureIsMade) {
    // Fixed palettes take the delay as each picture is added; "Best Quality" builds its
    // images when the file is written and takes the delay then.
    FormatOptions options;
    options.gifQuality = GifQuality::Windows20;
    AnimatedGifBuilder fixed(options, 4, 4);
    fixed.setDelaySeconds(0.3);
    fixed.addPicture(numbered(4, 4, 0));
    fixed.setDelaySeconds(0.7);
    fixed.addPicture(numbered(4, 4, 255));
    const Playback a = play(*fixed.encode({}));
    ASSERT_EQ(a.images.size(), 2u);
    EXPECT_EQ(a.images[0].delayCs, 30);
    EXPECT_EQ(a.images[1].delayCs, 70);

    AnimatedGifBuilder best(FormatOptions{}, 4, 4);
    best.addPicture(numbered(4, 4, 0));
    best.setDelaySeconds(0.3);
    best.addPicture(numbered(4, 4, 200));
    best.setDelaySeconds(0.7);
    const Playback b = play(*best.encode({}));
    ASSERT_EQ(b.images.size(), 2u);
    EXPECT_EQ(b.images[0].delayCs, 70);
    EXPECT_EQ(b.images[1].delayCs, 70);
}

TEST(AnimatedGif, SinglePictureHasNeitherLoopNorControlExtension) {
    for (GifQuality quality : {GifQuality::Best, GifQuality::Monochrome}) {
        FormatOptions options;
        options.gifQuality = quality;
        const Playback gif = play(encodeAll(options, {movingSquare(1)[0]}));
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.images.size(), 1u);
        EXPECT_EQ(gif.loopExtensions, 0);
        EXPECT_FALSE(gif.images[0].hasControlExtension);
        const Rgb expected = quality == GifQuality::Best
                                 ? bestQualityScreens(movingSquare(1), true)[0]
                                 : reducedAlone(movingSquare(1)[0], quality, true);
        EXPECT_TRUE(gif.images[0].picture == expected);
    }
}

TEST(AnimatedGif, UnchangedPicturesAddTheirTimeToTheImageBefore) {
    // The first picture five times, then another: two images, the first shown five times
    // as long. With the first picture alone the GIF keeps no delay at all.
    FormatOptions options;
    options.gifQuality = GifQuality::Netscape216;
    options.gifDelaySeconds = 0.25;
    std::vector<Picture> pictures(5, numbered(8, 8, 100));
    pictures.push_back(numbered(8, 8, 0));
    const Playback gif = play(encodeAll(options, pictures));
    ASSERT_EQ(gif.images.size(), 2u);
    EXPECT_EQ(gif.images[0].delayCs, 125);
    EXPECT_EQ(gif.images[1].delayCs, 25);

    pictures.pop_back();
    const Playback still = play(encodeAll(options, pictures));
    ASSERT_EQ(still.images.size(), 1u);
    EXPECT_FALSE(still.images[0].hasControlExtension);
    EXPECT_EQ(still.loopExtensions, 0);
}

TEST(AnimatedGif, BestQualityLeavesFlickerAloneAndRedrawsChange) {
    // A still gradient with a flicker of up to 3 levels in every pixel, then a change in a
    // small box: the flicker draws nothing (its pictures add their time to the first
    // image), the box is drawn in its own image close to its new colours, and nothing else
    // changes. A fade moves an area by a few tens of levels only; it must still be redrawn.
    struct Case {
        const char* what;
        void (*change)(uint8_t* px); // blue, green, red
    };
    const Case cases[] = {
        {"a square of a new colour",
         [](uint8_t* px) {
             px[0] = 20;
             px[1] = 40;
             px[2] = 250;
         }},
        {"a fade 16 levels brighter",
         [](uint8_t* px) {
             for (int c = 0; c < 3; ++c)
                 px[c] = static_cast<uint8_t>(px[c] + 16);
         }},
        {"a fade 28 levels darker",
         [](uint8_t* px) {
             for (int c = 0; c < 3; ++c)
                 px[c] = static_cast<uint8_t>(px[c] - 28);
         }},
    };
    for (const Case& c : cases)
        for (const bool dither : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dither ? ", dithered" : ", not dithered"));
            FormatOptions options;
            options.gifDither = dither;
            options.gifDelaySeconds = 0.1;
            std::mt19937 random(3);
            std::vector<Picture> pictures;
            for (int n = 0; n < 4; ++n) {
                Picture p = movingSquare(1)[0];
                paint(p, 0, 0, 48, 32, 0, 0, 0);
                for (int y = 0; y < p.height(); ++y)
                    for (int x = 0; x < p.width(); ++x) {
                        uint8_t* px = p.pixel(x, y);
                        px[0] = static_cast<uint8_t>(40 + x * 4 + random() % 4);
                        px[1] = static_cast<uint8_t>(30 + y * 5 + random() % 4);
                        px[2] = static_cast<uint8_t>(200 - x * 2 + random() % 4);
                    }
                pictures.push_back(std::move(p));
            }
            Picture changed = pictures.back();
            for (int y = 10; y < 16; ++y)
                for (int x = 20; x < 28; ++x)
                    c.change(changed.pixel(x, y));
            pictures.push_back(changed);

            const Playback gif = play(encodeAll(options, pictures));
            ASSERT_TRUE(gif.ok);
            ASSERT_EQ(gif.images.size(), 2u);
            EXPECT_EQ(gif.images[0].delayCs, 40);
            EXPECT_EQ(gif.images[1].delayCs, 10);
            EXPECT_TRUE(gif.images[1].cropped);
            const Rgb before = gif.images[0].picture;
            const Rgb after = gif.images[1].picture;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 48; ++x) {
                    const size_t i = (static_cast<size_t>(y) * 48 + x) * 3;
                    const bool inSquare = x >= 20 && x < 28 && y >= 10 && y < 16;
                    if (!inSquare) {
                        EXPECT_TRUE(
                            std::equal(&after.pixels[i], &after.pixels[i] + 3, &before.pixels[i]))
                            << x << "," << y;
                        continue;
                    }
                    const uint8_t* want = changed.pixel(x, y);
                    EXPECT_NEAR(after.pixels[i], want[2], 8) << x << "," << y;
                    EXPECT_NEAR(after.pixels[i + 1], want[1], 8) << x << "," << y;
                    EXPECT_NEAR(after.pixels[i + 2], want[0], 8) << x << "," << y;
                }
        }
}

TEST(AnimatedGif, SteadyingEvensOutFlickerButNotChange) {
    // One pixel over time, a spread of 12 levels and a drift of 8: runs within the spread
    // take their rounded mean in every channel; a step in any one channel starts a new
    // run, and so does a move one way of more than 8 levels, while values that go up and
    // down by as much are evened out.
    struct Case {
        std::vector<int> red, green;
        std::vector<int> steadyRed, steadyGreen;
    };
    const Case cases[] = {
        {{10, 12, 14, 30, 31}, {5, 5, 5, 5, 5}, {12, 12, 12, 31, 31}, {5, 5, 5, 5, 5}},
        {{10, 22, 23, 9}, {0, 1, 2, 3}, {10, 23, 23, 9}, {0, 2, 2, 3}},
        {{10, 18, 14, 22}, {5, 5, 5, 5}, {16, 16, 16, 16}, {5, 5, 5, 5}},
        {{10, 14, 18, 22}, {5, 5, 5, 5}, {14, 14, 14, 22}, {5, 5, 5, 5}},
        {{60, 60, 60, 60}, {40, 37, 34, 31}, {60, 60, 60, 60}, {37, 37, 37, 31}},
        {{50, 50, 50, 50}, {0, 0, 40, 40}, {50, 50, 50, 50}, {0, 0, 40, 40}},
        {{0, 13, 0, 13}, {7, 7, 7, 7}, {0, 13, 0, 13}, {7, 7, 7, 7}},
        {{200}, {100}, {200}, {100}},
    };
    for (const Case& c : cases) {
        std::vector<Picture> pictures;
        for (size_t k = 0; k < c.red.size(); ++k) {
            Picture p(2, 1, 3);
            paint(p, 0, 0, 2, 1, static_cast<uint8_t>(c.red[k]), static_cast<uint8_t>(c.green[k]),
                  77);
            pictures.push_back(std::move(p));
        }
        steadyStillPixels(pictures, 12, 8);
        for (size_t k = 0; k < pictures.size(); ++k)
            for (int x = 0; x < 2; ++x) {
                const uint8_t* px = pictures[k].pixel(x, 0);
                EXPECT_EQ(px[2], c.steadyRed[k]) << "picture " << k;
                EXPECT_EQ(px[1], c.steadyGreen[k]) << "picture " << k;
                EXPECT_EQ(px[0], 77);
            }
    }
}

TEST(AnimatedGif, BestQualityKeepsTextSharpAndStillPartsStill) {
    // A screen recording: a flat sidebar and a status line that never change, and lines of
    // "text" scrolling up two rows a picture (black, grey and blue strokes on white). The
    // status line has faint edges a few levels off white and off black. The picture has
    // few colours, so the first image must be the picture exactly (no edge taken over by
    // its neighbour's colour), later ones within what may be left as shown, and none
    // redraws the sidebar.
    for (const bool dither : {true, false}) {
        SCOPED_TRACE(dither);
        FormatOptions options;
        options.gifDither = dither;
        options.gifDelaySeconds = 0.1;
        std::vector<Picture> pictures;
        for (int n = 0; n < 5; ++n) {
            Picture p(64, 40, 3);
            paint(p, 0, 0, 64, 40, 255, 255, 255);
            paint(p, 0, 0, 12, 40, 45, 62, 80);
            for (int x = 16; x < 60; ++x) {
                static constexpr uint8_t kStatus[] = {255, 252, 0, 3, 0, 252, 128};
                const uint8_t level = kStatus[x % 7];
                paint(p, x, 36, 1, 3, level, level, level);
            }
            for (int y = 0; y < 34; ++y) {
                const int line = y + 2 * n;
                if (line % 8 >= 5) continue;
                for (int x = 16; x < 60; ++x) {
                    const int stroke = (x * 7 + line / 8 * 3) % 11;
                    if (stroke < 3)
                        paint(p, x, y, 1, 1, 0, 0, 0);
                    else if (stroke == 3)
                        paint(p, x, y, 1, 1, 128, 128, 128);
                    else if (stroke == 4 && line / 8 % 2)
                        paint(p, x, y, 1, 1, 30, 90, 200);
                }
            }
            pictures.push_back(std::move(p));
        }
        const Playback gif = play(encodeAll(options, pictures));
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.images.size(), pictures.size());
        EXPECT_TRUE(gif.images[0].picture == test::toRgb(pictures[0]));
        for (size_t k = 1; k < pictures.size(); ++k) {
            const Rgb source = test::toRgb(pictures[k]);
            const Rgb& shown = gif.images[k].picture;
            for (size_t i = 0; i < source.pixels.size(); ++i) {
                const bool scrolling = i / 3 % 64 >= 12 && i / 3 / 64 < 34;
                ASSERT_LE(std::abs(shown.pixels[i] - source.pixels[i]), scrolling ? 6 : 0)
                    << "picture " << k << " pixel " << i / 3;
            }
            EXPECT_TRUE(gif.images[k].cropped) << "picture " << k << " redraws the sidebar";
        }
    }
}

TEST(AnimatedGif, BestQualityMergesRippleButKeepsTextStrokes) {
    // A page with compression-like ripple: white and a grey panel, each pixel up to 2
    // levels off in each channel (about 250 colours in all), and black and blue text
    // strokes. The ripple may be merged into fewer colours, within what a still pixel may
    // be off, but the strokes keep their colours exactly, so no edge softens.
    FormatOptions options;
    options.gifDither = false;
    options.gifDelaySeconds = 0.1;
    Picture p(64, 40, 3);
    uint32_t noise = 1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const int base = x < 12 ? 200 : 250;
            uint8_t c[3];
            for (uint8_t& v : c) {
                noise = noise * 1103515245u + 12345u;
                v = static_cast<uint8_t>(base + static_cast<int>(noise >> 16) % 5 - 2);
            }
            paint(p, x, y, 1, 1, c[0], c[1], c[2]);
        }
    for (int y = 4; y < 36; ++y) {
        if (y % 8 >= 5) continue;
        for (int x = 16; x < 60; ++x) {
            const int stroke = (x * 7 + y / 8 * 3) % 11;
            if (stroke < 3)
                paint(p, x, y, 1, 1, 0, 0, 0);
            else if (stroke == 3)
                paint(p, x, y, 1, 1, 30, 90, 200);
        }
    }
    const Playback gif = play(encodeAll(options, {p}));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.images.size(), 1u);
    const Rgb source = test::toRgb(p);
    const Rgb& shown = gif.images[0].picture;
    for (size_t i = 0; i < source.pixels.size(); i += 3) {
        // Stroke pixels are far from the ripple: they keep their colour exactly.
        const bool stroke = source.pixels[i] < 100;
        for (size_t c = i; c < i + 3; ++c)
            ASSERT_LE(std::abs(shown.pixels[c] - source.pixels[c]), stroke ? 0 : 4)
                << "pixel " << i / 3;
    }
}

TEST(AnimatedGif, BestQualityKeepsAGentleRampCloseUnderLightGrain) {
    // A diagonal ramp between two near colours with up to 2 levels of grain: more colours
    // than a palette holds, but the palette comes within a level or so of each. Runs of
    // one colour may then stray only about as far as that, not streak across the ramp by
    // the several levels that pictures the palette misses by far may be off (those
    // streaks took the worst pixel 7 levels off and the picture to 41 dB).
    for (const bool dither : {true, false}) {
        SCOPED_TRACE(dither);
        FormatOptions options;
        options.gifDither = dither;
        options.gifDelaySeconds = 0.1;
        Picture p(96, 64, 3);
        uint32_t noise = 7;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const int t = x + y; // 0 .. 158
                const int base[3] = {74 + t * 54 / 158, 16 + t * 60 / 158, 128 + t * 48 / 158};
                uint8_t* px = p.pixel(x, y);
                for (int c = 0; c < 3; ++c) {
                    noise = noise * 1103515245u + 12345u;
                    px[c] = static_cast<uint8_t>(base[c] + static_cast<int>(noise >> 16) % 5 - 2);
                }
            }
        const Playback gif = play(encodeAll(options, {p}));
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.images.size(), 1u);
        const Rgb source = test::toRgb(p);
        const Rgb& shown = gif.images[0].picture;
        int worst = 0;
        for (size_t i = 0; i < source.pixels.size(); ++i)
            worst = std::max(worst, std::abs(shown.pixels[i] - source.pixels[i]));
        EXPECT_LE(worst, 6);
        EXPECT_GT(psnrOf(shown, source), 43.0);
    }
}

TEST(AnimatedGif, BestQualityRedrawsAFadeNearItsNewColour) {
    // A smooth gradient fading to black, 10 to 30 levels a picture: each step is larger
    // than what may be left as shown, so every picture must be drawn close to its own
    // colours, not left at those of the picture before.
    for (const bool dither : {true, false}) {
        SCOPED_TRACE(dither);
        FormatOptions options;
        options.gifDither = dither;
        options.gifDelaySeconds = 0.1;
        std::vector<Picture> pictures;
        for (int n = 0; n < 6; ++n) {
            Picture p(64, 32, 3);
            const double level = 1.0 - n * 0.12;
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    uint8_t* px = p.pixel(x, y);
                    px[0] = static_cast<uint8_t>(std::lround((90 + x * 2) * level));
                    px[1] = static_cast<uint8_t>(std::lround((120 + y * 3) * level));
                    px[2] = static_cast<uint8_t>(std::lround((250 - x) * level));
                }
            pictures.push_back(std::move(p));
        }
        const Playback gif = play(encodeAll(options, pictures));
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.images.size(), pictures.size());
        for (size_t k = 0; k < pictures.size(); ++k) {
            const Rgb source = test::toRgb(pictures[k]);
            const Rgb& shown = gif.images[k].picture;
            int worst = 0;
            for (size_t i = 0; i < source.pixels.size(); ++i)
                worst = std::max(worst, std::abs(shown.pixels[i] - source.pixels[i]));
            EXPECT_LE(worst, 9) << "picture " << k;
            EXPECT_GT(psnrOf(shown, source), 40.0) << "picture " << k;
        }
    }
}

TEST(AnimatedGif, MonochromePicturesArePureBlackAndWhite) {
    FormatOptions options;
    options.gifQuality = GifQuality::Monochrome;
    options.gifDither = false;
    std::vector<Picture> pictures = movingSquare(4);
    pictures.erase(pictures.begin() + 3); // three different pictures
    const Playback gif = play(encodeAll(options, pictures));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.images.size(), 3u);
    for (const ShownImage& image : gif.images) {
        bool black = false, white = false;
        for (size_t i = 0; i < image.picture.pixels.size(); i += 3) {
            const uint8_t* p = image.picture.pixels.data() + i;
            const bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
            const bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
            ASSERT_TRUE(isBlack || isWhite);
            black = black || isBlack;
            white = white || isWhite;
        }
        EXPECT_TRUE(black && white);
    }
}

TEST(AnimatedGifPalettes, FixedRulesChooseTheStatedEntries) {
    struct Case {
        GifQuality quality;
        uint8_t r, g, b;
        PaletteEntry expected;
    };
    const Case cases[] = {
        // The cube's step is (v + 3) div 51, not the nearest step.
        {GifQuality::Netscape216, 47, 48, 100, {0, 51, 102}},
        {GifQuality::Netscape216, 255, 0, 24, {255, 0, 0}},
        {GifQuality::Netscape216, 252, 201, 153, {255, 204, 153}},
        {GifQuality::GrayScale, 255, 0, 0, {76, 76, 76}},
        {GifQuality::GrayScale, 255, 255, 255, {255, 255, 255}},
        {GifQuality::Windows4Gray, 100, 100, 100, {128, 128, 128}},
        {GifQuality::Windows4Gray, 230, 230, 230, {255, 255, 255}},
        {GifQuality::Windows20, 250, 250, 235, {255, 251, 240}},
        {GifQuality::Windows20, 170, 200, 235, {166, 202, 240}},
        {GifQuality::Monochrome, 127, 127, 127, {0, 0, 0}},
        {GifQuality::Monochrome, 128, 128, 128, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.quality) << ": " << int(c.r) << "," << int(c.g) << "," << int(c.b));
        Picture p(1, 1, 3);
        paint(p, 0, 0, 1, 1, c.r, c.g, c.b);
        const Picture out = reduceToGifPalette(p, c.quality, false);
        EXPECT_EQ(out.palette, fixedGifPalette(c.quality));
        EXPECT_EQ(out.palette.at(*out.pixel(0, 0)), c.expected);
    }
    const std::vector<PaletteEntry> cube = fixedGifPalette(GifQuality::Netscape216);
    ASSERT_EQ(cube.size(), 216u);
    EXPECT_EQ(cube[36 * 1 + 6 * 2 + 3], (PaletteEntry{51, 102, 153}));
    EXPECT_EQ(fixedGifPalette(GifQuality::Windows20).size(), 20u);
    EXPECT_EQ(fixedGifPalette(GifQuality::GrayScale).size(), 256u);
}

TEST(AnimatedGif, CancellingWritesNothing) {
    test::TempDir dir;
    const std::string path = dir.file("clip.gif");
    const Bytes old = {'o', 'l', 'd'};
    writeFileReplacing(path, old);

    for (GifQuality quality : {GifQuality::Best, GifQuality::Windows4Gray}) {
        for (GifStage stopAt : {GifStage::Building, GifStage::Running, GifStage::Ending}) {
            if (stopAt == GifStage::Building && quality != GifQuality::Best) continue;
            SCOPED_TRACE(testing::Message() << int(quality) << " at " << int(stopAt));
            FormatOptions options;
            options.gifQuality = quality;
            AnimatedGifBuilder builder(options, 48, 32);
            for (const Picture& p : movingSquare(3))
                builder.addPicture(p);
            bool sawStop = false;
            const GifWriteResult result = builder.write(path, [&](const GifProgress& p) {
                sawStop = sawStop || p.stage == stopAt;
                return p.stage != stopAt;
            });
            EXPECT_TRUE(sawStop);
            EXPECT_EQ(result, GifWriteResult::Cancelled);
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), old);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        }
    }

    AnimatedGifBuilder empty(FormatOptions{}, 4, 4);
    EXPECT_EQ(empty.write(path, {}), GifWriteResult::Empty);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), old);
}

TEST(AnimatedGif, WriteReplacesTheFileAndReportsProgressInOrder) {
    test::TempDir dir;
    const std::string path = dir.file("clip.gif");
    FormatOptions options;
    AnimatedGifBuilder builder(options, 48, 32);
    const std::vector<Picture> pictures = movingSquare(3);
    for (const Picture& p : pictures)
        builder.addPicture(p);
    std::vector<GifProgress> seen;
    ASSERT_EQ(builder.write(path,
                            [&](const GifProgress& p) {
                                seen.push_back(p);
                                return true;
                            }),
              GifWriteResult::Written);
    std::ifstream in(path, std::ios::binary);
    const Playback gif = play(Bytes(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.images.size(), 3u);

    // Building 0, 1, 2 of 3, then Starting, Running up to 100, Ending.
    ASSERT_GE(seen.size(), 6u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(seen[k].stage, GifStage::Building);
        EXPECT_EQ(seen[k].pictureIndex, k);
        EXPECT_EQ(seen[k].pictureCount, 3);
    }
    EXPECT_EQ(seen[3].stage, GifStage::Starting);
    EXPECT_EQ(seen.back().stage, GifStage::Ending);
    int last = -1;
    for (size_t i = 4; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].stage, GifStage::Running);
        EXPECT_GE(seen[i].percentDone, last);
        last = seen[i].percentDone;
    }
    EXPECT_EQ(last, 100);
}

TEST(GifOptimize, ChoosingTransparentOrColourKeepsWhatEachPixelShows) {
    // Random frames with long runs and noise: every pixel ends up as it was, or, where it
    // was transparent, as the colour behind it; the coded frame never grows.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        GifFrame frame;
        frame.width = 64;
        frame.height = 16;
        frame.palette.assign(15, PaletteEntry{});
        frame.transparentIndex = 15;
        for (int i = 0; i < frame.width * frame.height; ++i) {
            const uint8_t colour = random() % 4 == 0 ? random() % 15 : (i / 37) % 15;
            frame.shownPixels.push_back(colour);
            frame.pixels.push_back(random() % 3 == 0 ? colour : 15);
        }
        const std::vector<uint8_t> before = frame.pixels;
        const std::vector<uint8_t> behind = frame.shownPixels;
        GifStream stream{frame.width, frame.height, {}, {frame}};
        const size_t sizeBefore = encodeGifStream(stream, {})->size();

        chooseTransparentPixels(frame, 16);
        ASSERT_TRUE(frame.shownPixels.empty());
        ASSERT_EQ(frame.pixels.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == 15)
                ASSERT_TRUE(frame.pixels[i] == 15 || frame.pixels[i] == behind[i]) << i;
            else
                ASSERT_EQ(frame.pixels[i], before[i]) << i;
        }
        stream.frames = {frame};
        EXPECT_LE(encodeGifStream(stream, {})->size(), sizeBefore);
    }
}

TEST(GifStream, PixelsReadBackWhateverTheStringTableDoes) {
    // The LZW coder restarts its string table when it is full, a while after, keeps the
    // full table, or keeps it while it codes the pixels ahead better than a fresh one,
    // whichever codes shorter: pictures that fill the table many times over (noise, a long
    // pattern coming back, one colour, lines of text), of every code size, must read back
    // exactly.
    struct Case {
        const char* name;
        int width, height, colours;
        int period; // pixels after which the picture repeats itself; 0: never; -1: text
    };
    const Case cases[] = {
        {"noise, 256 colours", 300, 200, 256, 0},
        {"pattern coming back", 400, 300, 256, 6000},
        {"noise, 4 colours", 257, 181, 4, 0},
        {"pattern, 2 colours", 500, 90, 2, 4099},
        {"one colour", 640, 480, 16, 1},
        {"one pixel", 1, 1, 2, 0},
        {"pattern, 16 colours", 300, 300, 16, 2500},
        {"lines of text", 854, 480, 128, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        GifFrame f;
        f.width = c.width;
        f.height = c.height;
        for (int i = 0; i < c.colours; ++i)
            f.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                 static_cast<uint8_t>(i * 7)});
        const size_t count = static_cast<size_t>(c.width) * c.height;
        if (c.period < 0) {
            // Lines 16 rows high of glyphs 8 pixels wide taken from an alphabet of 40, on a
            // plain background, each glyph a few colours of anti-aliasing; every 96 rows
            // the glyphs change (another font, another panel).
            std::vector<uint8_t> alphabets(5 * 40 * 8 * 16);
            for (uint8_t& p : alphabets)
                p = random() % 3 == 0 ? static_cast<uint8_t>(1 + random() % 120) : 0;
            std::vector<int> glyphs(static_cast<size_t>(c.width / 8 + 1) * (c.height / 16 + 1));
            for (int& g : glyphs)
                g = static_cast<int>(random() % 40);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const int g = glyphs[static_cast<size_t>(y / 16) * (c.width / 8 + 1) + x / 8];
                    const uint8_t* alphabet = &alphabets[static_cast<size_t>(y / 96) * 40 * 8 * 16];
                    f.pixels.push_back(x < c.width / 5 ? 127
                                                       : alphabet[(g * 16 + y % 16) * 8 + x % 8]);
                }
        } else {
            for (size_t i = 0; i < count; ++i)
                f.pixels.push_back(c.period > 0 && i >= static_cast<size_t>(c.period)
                                       ? f.pixels[i - c.period]
                                       : static_cast<uint8_t>(random() % c.colours));
        }
        GifStream stream{c.width, c.height, {}, {f}};
        const Playback gif = play(*encodeGifStream(stream, {}));
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.images.size(), 1u);
        const Rgb& shown = gif.images[0].picture;
        for (size_t i = 0; i < count; ++i) {
            const PaletteEntry& colour = f.palette[f.pixels[i]];
            ASSERT_TRUE(shown.pixels[i * 3] == colour.r && shown.pixels[i * 3 + 1] == colour.g &&
                        shown.pixels[i * 3 + 2] == colour.b)
                << "pixel " << i;
        }
    }
}

TEST(AnimatedGif, RefusesWhatItCannotMake) {
    FormatOptions encoderPath;
    encoderPath.gifQuality = GifQuality::Windows256;
    EXPECT_THROW(AnimatedGifBuilder(encoderPath, 4, 4), std::invalid_argument);
    EXPECT_THROW(AnimatedGifBuilder(FormatOptions{}, 0, 4), std::invalid_argument);
    EXPECT_THROW(AnimatedGifBuilder(FormatOptions{}, 4, 70000), std::invalid_argument);

    // A picture of another size is refused and leaves the animation as it was.
    FormatOptions mono;
    mono.gifQuality = GifQuality::Monochrome;
    AnimatedGifBuilder builder(mono, 4, 4);
    EXPECT_TRUE(builder.addPicture(numbered(4, 4, 0)));
    EXPECT_THROW(builder.addPicture(numbered(5, 4, 0)), std::invalid_argument);
    EXPECT_EQ(builder.pictureCount(), 1);
    ASSERT_TRUE(builder.encode({}));
    EXPECT_THROW(builder.addPicture(numbered(4, 4, 0)), std::logic_error);
}

} // namespace
} // namespace kv
