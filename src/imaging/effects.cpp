// The effects as row kernels. Every kernel works on whole rows in blocks of a fixed
// number of bytes or pixels, so that the compiler turns the inner loops into vector code
// even at -O2; the few pixels that need clamped neighbours go through a scalar path.
//
// Pictures lie top row first in memory, but Blur and Sharpen are defined on the bottom-up
// order in which device-independent bitmaps are stored: they walk the rows from the bottom
// of the picture upward, so the row "earlier in storage order" is the one below.
#include "imaging/effects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace kv {

namespace {

constexpr std::array<std::string_view, kEffectCount> kCaptions = {
    "None",    "Black/White", "GrayScale", "Emboss", "Invert", "Blur",
    "Sharpen", "Noise",       "Brighten",  "Red",    "Green",  "Blue",
};

constexpr size_t kBlockBytes = 64;
constexpr int kBlockPixels = 16;

size_t rowBytes(const Picture& picture) {
    return static_cast<size_t>(picture.width()) * static_cast<size_t>(picture.bytesPerPixel());
}

// data[i] = op(data[i]) for every byte.
template <class Op> inline void mapBytes(uint8_t* data, size_t count, Op op) {
    size_t i = 0;
    for (; i + kBlockBytes <= count; i += kBlockBytes) {
        uint8_t* block = data + i;
        for (size_t k = 0; k < kBlockBytes; ++k)
            block[k] = op(block[k]);
    }
    for (; i < count; ++i)
        data[i] = op(data[i]);
}

// op(pixel) for every pixel of a row of Bpp-byte pixels.
template <int Bpp, class Op> inline void mapPixels(uint8_t* row, int width, Op op) {
    int x = 0;
    for (; x + kBlockPixels <= width; x += kBlockPixels) {
        uint8_t* block = row + static_cast<size_t>(x) * Bpp;
        for (int k = 0; k < kBlockPixels; ++k)
            op(block + k * Bpp);
    }
    for (; x < width; ++x)
        op(row + static_cast<size_t>(x) * Bpp);
}

template <class Op> void forEachByte(Picture& picture, Op op) {
    const size_t count = rowBytes(picture);
    for (int y = 0; y < picture.height(); ++y)
        mapBytes(picture.row(y), count, op);
}

template <class Op> void forEachPixel(Picture& picture, Op op) {
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.bytesPerPixel() == 4)
            mapPixels<4>(picture.row(y), picture.width(), op);
        else
            mapPixels<3>(picture.row(y), picture.width(), op);
    }
}

inline uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// 77 R + 150 G + 29 B: at most 256 * 255, so it fits 16 bits.
inline bool isWhite(const uint8_t* bgr) {
    const unsigned lum = 29u * bgr[0] + 150u * bgr[1] + 77u * bgr[2];
    return lum > 32512u;
}

void blackWhiteFrame(Picture& picture) {
    forEachPixel(picture, [](uint8_t* p) {
        const uint8_t v = isWhite(p) ? 255 : 0;
        p[0] = v;
        p[1] = v;
        p[2] = v;
    });
}

// Leaves a 1-byte picture whose palette is black (0) and white (1).
void blackWhitePicture(Picture& picture) {
    Picture result(picture.width(), picture.height(), 1);
    result.palette = {PaletteEntry{0, 0, 0}, PaletteEntry{255, 255, 255}};
    const size_t bpp = static_cast<size_t>(picture.bytesPerPixel());
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* src = picture.row(y);
        uint8_t* dst = result.row(y);
        for (int x = 0; x < picture.width(); ++x)
            dst[x] = isWhite(src + x * bpp) ? 1 : 0;
    }
    picture = std::move(result);
}

// Each channel contributes (v * 22102) >> 16 (a third of v in 16.16 fixed point).
void grayScaleFrame(Picture& picture) {
    forEachPixel(picture, [](uint8_t* p) {
        const unsigned g =
            ((p[0] * 22102u) >> 16) + ((p[1] * 22102u) >> 16) + ((p[2] * 22102u) >> 16);
        p[0] = static_cast<uint8_t>(g);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(g);
    });
}

void grayScalePicture(Picture& picture) {
    forEachPixel(picture, [](uint8_t* p) {
        const unsigned g = (8u * p[0] + 71u * p[1] + 21u * p[2]) / 100u;
        p[0] = static_cast<uint8_t>(g);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(g);
    });
}

// Each value becomes the half-sum of its right neighbour and its own inverse; the last
// pixel of a row has no right neighbour and becomes 127.
void emboss(Picture& picture) {
    const size_t bpp = static_cast<size_t>(picture.bytesPerPixel());
    const size_t count = rowBytes(picture);
    std::vector<uint8_t> scratch(count);
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t* __restrict row = picture.row(y);
        std::memcpy(scratch.data(), row, count);
        const uint8_t* __restrict old = scratch.data();
        const size_t n = count - bpp;
        size_t i = 0;
        for (; i + kBlockBytes <= n; i += kBlockBytes)
            for (size_t k = 0; k < kBlockBytes; ++k)
                row[i + k] = static_cast<uint8_t>((old[i + k + bpp] + 255u - old[i + k]) >> 1);
        for (; i < n; ++i)
            row[i] = static_cast<uint8_t>((old[i + bpp] + 255u - old[i]) >> 1);
        std::memset(row + n, 127, 3);
    }
}

void invertChannels(Picture& picture) {
    if (picture.bytesPerPixel() == 3) {
        forEachByte(picture, [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
        return;
    }
    forEachPixel(picture, [](uint8_t* p) {
        p[0] = static_cast<uint8_t>(255 - p[0]);
        p[1] = static_cast<uint8_t>(255 - p[1]);
        p[2] = static_cast<uint8_t>(255 - p[2]);
    });
}

// v becomes floor(255 - (255 - v)^2 / 255), which is (255^2 - (255 - v)^2) div 255 exactly.
void brighten(Picture& picture) {
    forEachByte(picture, [](uint8_t v) {
        const uint16_t t = static_cast<uint16_t>(255 - v);
        const uint16_t screen = static_cast<uint16_t>(65025u - static_cast<unsigned>(t * t));
        return static_cast<uint8_t>(screen / 255u);
    });
}

void keepChannel(Picture& picture, int keep) {
    const uint8_t m0 = keep == 0 ? 0xff : 0;
    const uint8_t m1 = keep == 1 ? 0xff : 0;
    const uint8_t m2 = keep == 2 ? 0xff : 0;
    forEachPixel(picture, [=](uint8_t* p) {
        p[0] &= m0;
        p[1] &= m1;
        p[2] &= m2;
    });
}

// A per-thread generator, seeded once per thread from the system's entropy source; each
// Noise call draws one seed from it and derives every pixel's value by hashing the pixel's
// index, which keeps the per-pixel work free of a serial dependency.
uint32_t nextNoiseSeed() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<uint32_t>(engine());
}

inline uint32_t hashIndex(uint32_t index, uint32_t seed) {
    uint32_t h = index * 0x9e3779b9u + seed;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

template <int Bpp> void noiseRow(uint8_t* row, int width, uint32_t firstIndex, uint32_t seed) {
    auto pixel = [seed](uint8_t* p, uint32_t index) {
        // 0 ... 49 from the upper 16 bits, then shifted to -25 ... 24.
        const int r = static_cast<int>(((hashIndex(index, seed) >> 16) * 50u) >> 16) - 25;
        p[0] = clampByte(p[0] + r);
        p[1] = clampByte(p[1] + r);
        p[2] = clampByte(p[2] + r);
    };
    int x = 0;
    for (; x + kBlockPixels <= width; x += kBlockPixels) {
        uint8_t* block = row + static_cast<size_t>(x) * Bpp;
        const uint32_t base = firstIndex + static_cast<uint32_t>(x);
        for (int k = 0; k < kBlockPixels; ++k)
            pixel(block + k * Bpp, base + static_cast<uint32_t>(k));
    }
    for (; x < width; ++x)
        pixel(row + static_cast<size_t>(x) * Bpp, firstIndex + static_cast<uint32_t>(x));
}

void noise(Picture& picture) {
    const uint32_t seed = nextNoiseSeed();
    for (int y = 0; y < picture.height(); ++y) {
        const uint32_t first = static_cast<uint32_t>(y) * static_cast<uint32_t>(picture.width());
        if (picture.bytesPerPixel() == 4)
            noiseRow<4>(picture.row(y), picture.width(), first, seed);
        else
            noiseRow<3>(picture.row(y), picture.width(), first, seed);
    }
}

// --- Blur and Sharpen -------------------------------------------------------------------
//
// Both read the four diagonal neighbours at distance s: two in the row s places earlier
// in storage order (`before`, already holding this pass's values) and two in the row s
// places later (`after`, still holding the old ones), with every coordinate clamped into
// the picture. For the first and the last stored row the clamped row is the row itself;
// those rows are done pixel by pixel in place, so a neighbour to the left has its new
// value and one to the right its old value, exactly as an in-place walk gives them. All
// other rows read only other rows and run through the block kernels.

struct Diagonal {
    const uint8_t* before; // row s places earlier in storage order
    const uint8_t* after;  // row s places later in storage order
    int width;
    int bpp;
    int distance;
};

inline int diagonalSum(const Diagonal& d, int x, int channel) {
    const size_t left = static_cast<size_t>(std::max(x - d.distance, 0)) * d.bpp + channel;
    const size_t right =
        static_cast<size_t>(std::min(x + d.distance, d.width - 1)) * d.bpp + channel;
    return d.before[left] + d.before[right] + d.after[left] + d.after[right];
}

inline uint8_t blurValue(int sum) {
    return static_cast<uint8_t>(sum >> 2);
}

// clamp((10 v - sum) div 6) with truncation toward zero: a negative numerator can only
// give a quotient of 0 or below, which the clamp turns into 0 anyway.
inline uint8_t sharpenValue(int own, int sum) {
    const int n = std::max(10 * own - sum, 0);
    return static_cast<uint8_t>(std::min(n / 6, 255));
}

// Pixels [x0, x1) of a row, one channel value at a time, reading `row` as it stands.
template <bool Sharpen> void diagonalPixels(uint8_t* row, const Diagonal& d, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        uint8_t* p = row + static_cast<size_t>(x) * d.bpp;
        for (int c = 0; c < d.bpp; ++c) {
            const int sum = diagonalSum(d, x, c);
            p[c] = Sharpen ? sharpenValue(p[c], sum) : blurValue(sum);
        }
    }
}

// A row that reads only other rows: block kernels for the pixels whose neighbours lie
// inside the row, the scalar path for the s pixels at each end.
template <bool Sharpen> void diagonalRow(uint8_t* row, const Diagonal& d) {
    const int s = d.distance;
    if (d.width <= 2 * s) {
        diagonalPixels<Sharpen>(row, d, 0, d.width);
        return;
    }
    diagonalPixels<Sharpen>(row, d, 0, s);
    // Byte j of the inner span belongs to pixel s + j / bpp; its neighbours lie 2 s pixels
    // apart, starting at pixel 0 of the rows before and after.
    const size_t offset = static_cast<size_t>(s) * d.bpp;
    const size_t count = static_cast<size_t>(d.width - 2 * s) * d.bpp;
    const uint8_t* __restrict b0 = d.before;
    const uint8_t* __restrict b1 = d.before + 2 * offset;
    const uint8_t* __restrict a0 = d.after;
    const uint8_t* __restrict a1 = d.after + 2 * offset;
    uint8_t* __restrict out = row + offset;
    auto value = [&](size_t j) -> uint8_t {
        const int sum = b0[j] + b1[j] + a0[j] + a1[j];
        if constexpr (Sharpen)
            return sharpenValue(out[j], sum);
        else
            return blurValue(sum);
    };
    size_t j = 0;
    for (; j + kBlockBytes <= count; j += kBlockBytes)
        for (size_t k = 0; k < kBlockBytes; ++k)
            out[j + k] = value(j + k);
    for (; j < count; ++j)
        out[j] = value(j);
    diagonalPixels<Sharpen>(row, d, d.width - s, d.width);
}

template <bool Sharpen> void diagonalPass(Picture& picture, int distance) {
    const int h = picture.height();
    // Storage order: memory row h - 1 (the bottom of the picture) first.
    for (int y = h - 1; y >= 0; --y) {
        const int beforeY = std::min(y + distance, h - 1);
        const int afterY = std::max(y - distance, 0);
        const Diagonal d{picture.row(beforeY), picture.row(afterY), picture.width(),
                         picture.bytesPerPixel(), distance};
        if (beforeY == y || afterY == y)
            diagonalPixels<Sharpen>(picture.row(y), d, 0, picture.width());
        else
            diagonalRow<Sharpen>(picture.row(y), d);
    }
}

} // namespace

std::string_view effectCaption(Effect effect) {
    const int tag = static_cast<int>(effect);
    return tag >= 0 && tag < kEffectCount ? kCaptions[tag] : kCaptions[0];
}

Effect effectFromCaption(std::string_view caption) {
    for (int tag = 0; tag < kEffectCount; ++tag)
        if (kCaptions[tag] == caption) return static_cast<Effect>(tag);
    return Effect::None;
}

Effect effectFromTag(int tag) {
    return tag >= 0 && tag < kEffectCount ? static_cast<Effect>(tag) : Effect::None;
}

void ApplyEffect(Picture& picture, Effect effect, EffectVariant variant) {
    if (picture.isNull()) return;
    if (picture.bytesPerPixel() != 3 && picture.bytesPerPixel() != 4) return;
    const bool frame = variant == EffectVariant::Frame;
    switch (effect) {
    case Effect::None:
        break;
    case Effect::BlackWhite:
        if (frame)
            blackWhiteFrame(picture);
        else
            blackWhitePicture(picture);
        break;
    case Effect::GrayScale:
        if (frame)
            grayScaleFrame(picture);
        else
            grayScalePicture(picture);
        break;
    case Effect::Emboss:
        emboss(picture);
        break;
    case Effect::Invert:
        if (frame)
            forEachByte(picture, [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
        else
            invertChannels(picture);
        break;
    case Effect::Blur:
        for (int distance = 1; distance <= 3; ++distance)
            diagonalPass<false>(picture, distance);
        break;
    case Effect::Sharpen:
        diagonalPass<true>(picture, 1);
        break;
    case Effect::Noise:
        noise(picture);
        break;
    case Effect::Brighten:
        brighten(picture);
        break;
    case Effect::Red:
        keepChannel(picture, 2);
        break;
    case Effect::Green:
        keepChannel(picture, 1);
        break;
    case Effect::Blue:
        keepChannel(picture, 0);
        break;
    }
}

} // namespace kv
