// The animated GIF's fixed palettes and their colour rules.
#include "output/gif/gif_palettes.h"

#include <stdexcept>

#include "output/gif/quantize.h"

namespace kv {
namespace {

// Adding 3 before the division moves each step's lower edge down to 48, 99, 150, 201 and 252, so
// 47 gives step 0 and 48 gives step 1. For (100, 200, 255) the steps are 2, 3 and 5, index 72 + 18
// + 5 = 95, which is the entry (102, 153, 255). Channels of 0..255 keep the index within 0..215.
int cubeIndex(int r, int g, int b) {
    return 36 * ((r + 3) / 51) + 6 * ((g + 3) / 51) + (b + 3) / 51;
}

// The weights 77, 150 and 29 add up to 256, so a grey pixel of value v gets index v and white gets
// 65280 / 256 = 255, the last entry.
int greyIndex(int r, int g, int b) {
    return brightnessSum(r, g, b) / 256;
}

std::vector<PaletteEntry> greys(std::initializer_list<int> levels) {
    std::vector<PaletteEntry> out;
    for (int v : levels)
        out.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    return out;
}

} // namespace

// Has to agree with the two switches below: a quality answered with false here makes them throw.
bool hasFixedGifPalette(GifQuality quality) {
    switch (quality) {
    case GifQuality::Netscape216:
    case GifQuality::GrayScale:
    case GifQuality::Windows20:
    case GifQuality::Windows4Gray:
    case GifQuality::Monochrome:
        return true;
    case GifQuality::Best:
    case GifQuality::Windows256:
        return false;
    }
    return false;
}

std::vector<PaletteEntry> fixedGifPalette(GifQuality quality) {
    std::vector<PaletteEntry> palette;
    switch (quality) {
    case GifQuality::Netscape216:
        // Blue must vary fastest and red slowest, since cubeIndex computes positions in exactly
        // this order; swapping the loops would give pixels wrong colours.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                                       static_cast<uint8_t>(51 * b)});
        return palette;
    case GifQuality::GrayScale:
        // Entry v is the grey v, so greyIndex can use the brightness itself as the index.
        for (int v = 0; v < 256; ++v)
            palette.push_back(
                {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
        return palette;
    case GifQuality::Windows20:
        return {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    case GifQuality::Windows4Gray:
        return greys({0, 128, 192, 255});
    case GifQuality::Monochrome:
        return blackWhitePalette();
    case GifQuality::Best:
    case GifQuality::Windows256:
        break;
    }
    // Reached by the two qualities that break out above and by a value outside the enumerators.
    throw std::invalid_argument("this GIF quality has no fixed palette");
}

Picture reduceToGifPalette(const Picture& picture, GifQuality quality, bool dither) {
    const Dither diffusion = dither ? Dither::FloydSteinberg : Dither::None;
    switch (quality) {
    case GifQuality::Netscape216:
        return mapByRule(picture, fixedGifPalette(quality), cubeIndex, diffusion);
    case GifQuality::GrayScale:
        return mapByRule(picture, fixedGifPalette(quality), greyIndex, diffusion);
    case GifQuality::Windows20:
    case GifQuality::Windows4Gray:
        // These palettes have no arithmetic rule from colour to index, so the entries themselves
        // are searched.
        return mapToPalette(picture, fixedGifPalette(quality), diffusion);
    case GifQuality::Monochrome:
        return reduceToBlackWhite(picture, diffusion);
    case GifQuality::Best:
    case GifQuality::Windows256:
        break;
    }
    throw std::invalid_argument("this GIF quality has no fixed palette");
}

} // namespace kv
