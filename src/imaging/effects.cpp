// The effects as row kernels: plain loops over the bytes of a row, or over its pixels,
// written so that the compiler turns them into vector code with only the baseline
// instruction set, and with no call per pixel. The few pixels that need clamped
// neighbours go through a scalar path.
//
// Four-byte pixels are read as two 16-bit halves (blue and green, red and the unused
// byte): the vectoriser handles that layout well, and every channel sum of these effects
// fits 16 bits. Three-byte pixels have no such layout and stay scalar; they are the
// pictures of the job and the capture, one per written file.
//
// Pictures lie top row first in memory, but Blur and Sharpen are defined on the bottom-up
// order in which device-independent bitmaps are stored: they walk the rows from the bottom
// of the picture upward, so the row "earlier in storage order" is the one below.
#include "imaging/effects.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace kv {

namespace {

// The span kernels of Blur and Sharpen, the heaviest arithmetic here, are also built for
// AVX2 and for AVX-512 (x86-64-v4); the loader picks the build the processor can run. All
// builds come from the same source; the tests exercise the one the test machine picks.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define KV_SPAN_KERNEL __attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4")))
#else
#define KV_SPAN_KERNEL
#endif

static_assert(std::endian::native == std::endian::little,
              "4-byte pixels are read as 16-bit halves with blue in the low byte");

constexpr std::array<std::string_view, kEffectCount> kCaptions = {
    "None",    "Black/White", "GrayScale", "Emboss", "Invert", "Blur",
    "Sharpen", "Noise",       "Brighten",  "Red",    "Green",  "Blue",
};

inline uint16_t loadHalf(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
}

inline void storeHalf(uint8_t* p, uint16_t h) {
    std::memcpy(p, &h, 2);
}

inline uint8_t clampByte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

size_t rowBytes(const Picture& picture) {
    return static_cast<size_t>(picture.width()) * static_cast<size_t>(picture.bytesPerPixel());
}

// data[i] = op(data[i]) for every byte of every row.
template <class Op> void forEachByte(Picture& picture, Op op) {
    const size_t count = rowBytes(picture);
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t* data = picture.row(y);
        for (size_t i = 0; i < count; ++i)
            data[i] = op(data[i]);
    }
}

// op(b, g, r) on pixels [0, width) of a row; op changes the three channel values and
// keeps each within 0 ... 255. The fourth byte of 4-byte pixels is kept.
template <int Bpp, class Op> inline void pixelsOfRow(uint8_t* row, int width, Op op) {
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row + static_cast<size_t>(x) * Bpp;
        if constexpr (Bpp == 4) {
            const uint16_t lo = loadHalf(p);
            const uint16_t hi = loadHalf(p + 2);
            uint16_t b = lo & 255, g = lo >> 8, r = hi & 255;
            op(b, g, r);
            storeHalf(p, static_cast<uint16_t>(b | (g << 8)));
            storeHalf(p + 2, static_cast<uint16_t>((hi & 0xff00) | r));
        } else {
            uint16_t b = p[0], g = p[1], r = p[2];
            op(b, g, r);
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
        }
    }
}

template <class Op> void forEachPixel(Picture& picture, Op op) {
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.bytesPerPixel() == 4)
            pixelsOfRow<4>(picture.row(y), picture.width(), op);
        else
            pixelsOfRow<3>(picture.row(y), picture.width(), op);
    }
}

// 77 R + 150 G + 29 B: at most 256 * 255, so it fits 16 bits.
inline uint16_t luminance(uint16_t b, uint16_t g, uint16_t r) {
    return static_cast<uint16_t>(29 * b + 150 * g + 77 * r);
}

inline bool isWhite(uint16_t b, uint16_t g, uint16_t r) {
    return luminance(b, g, r) > 32512;
}

// White when the luminance exceeds 32,512, that is when luminance + 255 (at most 65,535)
// has its top bit set; an arithmetic shift spreads that bit into an all-ones mask.
void blackWhiteFrame(Picture& picture) {
    forEachPixel(picture, [](uint16_t& b, uint16_t& g, uint16_t& r) {
        const int16_t top = static_cast<int16_t>(luminance(b, g, r) + 255);
        b = g = r = static_cast<uint16_t>((top >> 15) & 255);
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
        for (int x = 0; x < picture.width(); ++x) {
            const uint8_t* p = src + x * bpp;
            dst[x] = isWhite(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    picture = std::move(result);
}

// Each channel contributes (v * 22102) >> 16, a third of v in 16.16 fixed point (the high
// half of a 16-bit product).
void grayScaleFrame(Picture& picture) {
    forEachPixel(picture, [](uint16_t& b, uint16_t& g, uint16_t& r) {
        b = g = r = static_cast<uint16_t>(((b * 22102u) >> 16) + ((g * 22102u) >> 16) +
                                          ((r * 22102u) >> 16));
    });
}

// 21 R + 71 G + 8 B is at most 25,500.
void grayScalePicture(Picture& picture) {
    forEachPixel(picture, [](uint16_t& b, uint16_t& g, uint16_t& r) {
        b = g = r = static_cast<uint16_t>(static_cast<uint16_t>(8 * b + 71 * g + 21 * r) / 100u);
    });
}

void keepChannel(Picture& picture, Effect effect) {
    const uint16_t keepB = effect == Effect::Blue ? 255 : 0;
    const uint16_t keepG = effect == Effect::Green ? 255 : 0;
    const uint16_t keepR = effect == Effect::Red ? 255 : 0;
    forEachPixel(picture, [=](uint16_t& b, uint16_t& g, uint16_t& r) {
        b &= keepB;
        g &= keepG;
        r &= keepR;
    });
}

void invertChannels(Picture& picture) {
    if (picture.bytesPerPixel() == 3) {
        forEachByte(picture, [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
        return;
    }
    forEachPixel(picture, [](uint16_t& b, uint16_t& g, uint16_t& r) {
        b = static_cast<uint16_t>(255 - b);
        g = static_cast<uint16_t>(255 - g);
        r = static_cast<uint16_t>(255 - r);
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

// Each value becomes the half-sum of its right neighbour, not yet changed, and its own
// inverse; the last pixel of a row has no right neighbour and becomes 127.
template <int Bpp> void embossRow(uint8_t* row, int width) {
    const size_t count = static_cast<size_t>(width - 1) * Bpp;
    for (size_t i = 0; i < count; ++i)
        row[i] = static_cast<uint8_t>((row[i + Bpp] + 255u - row[i]) >> 1);
    std::memset(row + count, 127, 3);
}

void emboss(Picture& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.bytesPerPixel() == 4)
            embossRow<4>(picture.row(y), picture.width());
        else
            embossRow<3>(picture.row(y), picture.width());
    }
}

// --- Noise ------------------------------------------------------------------------------
//
// The offsets come from eight xorshift generators side by side, each 32-bit value giving
// two 16-bit draws, so sixteen pixels get their offsets without a serial dependency. Each
// call seeds the lanes from a per-thread engine that is seeded once per thread from the
// system's entropy source.

constexpr int kNoiseBlock = 16;

struct NoiseLanes {
    uint32_t state[kNoiseBlock / 2];

    NoiseLanes() {
        thread_local std::mt19937 engine{std::random_device{}()};
        for (uint32_t& s : state)
            s = static_cast<uint32_t>(engine()) | 1u; // never 0
    }

    // Sixteen offsets, each r uniform in -25 ... 24 (a draw 0 ... 49 minus 25).
    void next(int16_t* offsets) {
        for (uint32_t& s : state) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
        }
        uint16_t draws[kNoiseBlock];
        std::memcpy(draws, state, sizeof draws);
        for (int k = 0; k < kNoiseBlock; ++k)
            offsets[k] = static_cast<int16_t>(static_cast<int>((draws[k] * 50u) >> 16) - 25);
    }
};

inline uint16_t addOffset(uint16_t v, int16_t offset) {
    const int16_t t = static_cast<int16_t>(v + offset);
    return static_cast<uint16_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

template <int Bpp> void noiseRow(uint8_t* row, int width, NoiseLanes& lanes) {
    int16_t offsets[kNoiseBlock];
    for (int x = 0; x < width; x += kNoiseBlock) {
        lanes.next(offsets);
        const int count = std::min(kNoiseBlock, width - x);
        uint8_t* block = row + static_cast<size_t>(x) * Bpp;
        if (count == kNoiseBlock) {
            int k = 0;
            pixelsOfRow<Bpp>(block, kNoiseBlock, [&](uint16_t& b, uint16_t& g, uint16_t& r) {
                const int16_t offset = offsets[k++];
                b = addOffset(b, offset);
                g = addOffset(g, offset);
                r = addOffset(r, offset);
            });
        } else {
            for (int k = 0; k < count; ++k) {
                uint8_t* p = block + static_cast<size_t>(k) * Bpp;
                for (int c = 0; c < 3; ++c)
                    p[c] = clampByte(p[c] + offsets[k]);
            }
        }
    }
}

void noise(Picture& picture) {
    NoiseLanes lanes;
    for (int y = 0; y < picture.height(); ++y) {
        if (picture.bytesPerPixel() == 4)
            noiseRow<4>(picture.row(y), picture.width(), lanes);
        else
            noiseRow<3>(picture.row(y), picture.width(), lanes);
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
// other rows read only other rows and run through the span kernels.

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

// clamp((10 v - sum) div 6). The division truncates toward zero, so a negative numerator
// gives a quotient of 0 or below, which the clamp turns into 0; the high half of
// n * 10923 is the same 0 or below. For 0 <= n <= 2550, n div 6 equals (n * 10923) >> 16.
inline uint8_t sharpenValue(int16_t own, int16_t sum) {
    const int16_t n = static_cast<int16_t>(10 * own - sum);
    int16_t quotient = static_cast<int16_t>((n * 10923) >> 16);
    quotient = quotient < 0 ? 0 : quotient;
    quotient = quotient > 255 ? 255 : quotient;
    return static_cast<uint8_t>(quotient);
}

// Pixels [x0, x1) of a row, one channel value at a time, reading `row` as it stands.
template <bool Sharpen> void diagonalPixels(uint8_t* row, const Diagonal& d, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        uint8_t* p = row + static_cast<size_t>(x) * d.bpp;
        for (int c = 0; c < d.bpp; ++c) {
            const int sum = diagonalSum(d, x, c);
            p[c] = Sharpen ? sharpenValue(p[c], static_cast<int16_t>(sum)) : blurValue(sum);
        }
    }
}

inline uint8_t averageUp(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a + b + 1) >> 1);
}

// out[j] = (b0 + b1 + a0 + a1) div 4 without widening to 16 bits, from rounding-up
// averages of bytes (one instruction each): with u = (b0 + b1) div 2 and v = (a0 + a1)
// div 2, the result is (u + v + 1) div 2 when both halving steps dropped a one, else
// (u + v) div 2.
KV_SPAN_KERNEL void blurSpan(uint8_t* __restrict out, const uint8_t* __restrict b0,
                             const uint8_t* __restrict b1, const uint8_t* __restrict a0,
                             const uint8_t* __restrict a1, size_t count) {
    for (size_t j = 0; j < count; ++j) {
        const uint8_t dropB = (b0[j] ^ b1[j]) & 1;
        const uint8_t dropA = (a0[j] ^ a1[j]) & 1;
        const uint8_t u = static_cast<uint8_t>(averageUp(b0[j], b1[j]) - dropB);
        const uint8_t v = static_cast<uint8_t>(averageUp(a0[j], a1[j]) - dropA);
        const uint8_t down = (u ^ v) & 1 & ~(dropB & dropA);
        out[j] = static_cast<uint8_t>(averageUp(u, v) - down);
    }
}

KV_SPAN_KERNEL void sharpenSpan(uint8_t* __restrict out, const uint8_t* __restrict b0,
                                const uint8_t* __restrict b1, const uint8_t* __restrict a0,
                                const uint8_t* __restrict a1, size_t count) {
    for (size_t j = 0; j < count; ++j)
        out[j] = sharpenValue(out[j], static_cast<int16_t>(b0[j] + b1[j] + a0[j] + a1[j]));
}

// A row that reads only other rows: the span kernel for the pixels whose neighbours lie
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
    if constexpr (Sharpen)
        sharpenSpan(row + offset, d.before, d.before + 2 * offset, d.after, d.after + 2 * offset,
                    count);
    else
        blurSpan(row + offset, d.before, d.before + 2 * offset, d.after, d.after + 2 * offset,
                 count);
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
    case Effect::Green:
    case Effect::Blue:
        keepChannel(picture, effect);
        break;
    }
}

} // namespace kv
