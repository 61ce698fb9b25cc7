// Windows icon writer: our own code. One square image, the whole picture squeezed to it
// with linear interpolation, at 4, 8 or 32 bits, with an optional transparent colour.
#include <algorithm>
#include <cmath>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/quantize.h"

namespace kv::detail {
namespace {

// Where output pixel i of `outSize` samples falls in a source of `inSize` pixels: the two
// neighbours and the weight of the second, pixel centres aligned.
struct Sample {
    int first, second;
    float weight;
};

std::vector<Sample> samplesFor(int inSize, int outSize) {
    std::vector<Sample> samples(static_cast<size_t>(outSize));
    const float scale = static_cast<float>(inSize) / static_cast<float>(outSize);
    for (int i = 0; i < outSize; ++i) {
        const float at = std::clamp((i + 0.5f) * scale - 0.5f, 0.0f, float(inSize - 1));
        const int first = static_cast<int>(at);
        samples[i] = {first, std::min(first + 1, inSize - 1), at - static_cast<float>(first)};
    }
    return samples;
}

// Bilinear scaling of a BGR picture to size × size; the aspect ratio is not kept.
Picture squeeze(const Picture& bgr, int size) {
    const std::vector<Sample> xs = samplesFor(bgr.width(), size);
    const std::vector<Sample> ys = samplesFor(bgr.height(), size);
    Picture out(size, size, 3);
    for (int y = 0; y < size; ++y) {
        const uint8_t* top = bgr.row(ys[y].first);
        const uint8_t* bottom = bgr.row(ys[y].second);
        const float fy = ys[y].weight;
        uint8_t* d = out.row(y);
        for (int x = 0; x < size; ++x) {
            const int a = xs[x].first * 3, b = xs[x].second * 3;
            const float fx = xs[x].weight;
            for (int c = 0; c < 3; ++c) {
                const float upper = top[a + c] + (top[b + c] - top[a + c]) * fx;
                const float lower = bottom[a + c] + (bottom[b + c] - bottom[a + c]) * fx;
                d[x * 3 + c] = static_cast<uint8_t>(std::lround(upper + (lower - upper) * fy));
            }
        }
    }
    return out;
}

size_t rowBytes(int width, int bitsPerPixel) {
    return ((static_cast<size_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

} // namespace

std::vector<uint8_t> encodeIcon(const Picture& bgr, const IconOptions& options) {
    requireSize(bgr, 0x7fffffff, "an icon");
    const int n = options.sizePx;
    if (n < 1 || n > 256) throw EncodeError("icon size must be 1 to 256 pixels");
    const Picture scaled = squeeze(bgr, n);

    // Transparency mask, one flag per pixel: exactly the chosen colour, nothing near it.
    std::vector<uint8_t> transparent(static_cast<size_t>(n) * n, 0);
    bool anyTransparent = false;
    if (options.transparent) {
        const PaletteEntry key = options.transparentColor;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = scaled.pixel(x, y);
                if (p[2] == key.r && p[1] == key.g && p[0] == key.b) {
                    transparent[static_cast<size_t>(y) * n + x] = 1;
                    anyTransparent = true;
                }
            }
    }

    const int bits = options.depth == IconDepth::Colors16    ? 4
                     : options.depth == IconDepth::Colors256 ? 8
                                                             : 32;
    Picture indexed;
    if (bits <= 8) {
        const int maxColours = 1 << bits;
        // A transparent pixel must draw nothing, so its colour bits are black: keep a
        // palette entry free for black when the picture might lack one.
        indexed = quantizePicture(scaled, anyTransparent ? maxColours - 1 : maxColours,
                                  Dither::FloydSteinberg);
        if (anyTransparent) {
            const PaletteEntry black{};
            auto found = std::find(indexed.palette.begin(), indexed.palette.end(), black);
            if (found == indexed.palette.end())
                found = indexed.palette.insert(indexed.palette.end(), black);
            const auto blackIndex = static_cast<uint8_t>(found - indexed.palette.begin());
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (transparent[static_cast<size_t>(y) * n + x])
                        *indexed.pixel(x, y) = blackIndex;
        }
    }

    const size_t paletteEntries = bits <= 8 ? (size_t{1} << bits) : 0;
    const size_t colourBytes = rowBytes(n, bits) * n;
    const size_t maskRowBytes = rowBytes(n, 1);
    const size_t imageBytes = 40 + paletteEntries * 4 + colourBytes + maskRowBytes * n;

    std::vector<uint8_t> out;
    out.reserve(6 + 16 + imageBytes);
    ByteWriter o(out);
    o.u16le(0);
    o.u16le(1); // icon
    o.u16le(1); // one image
    o.u8(n == 256 ? 0 : n);
    o.u8(n == 256 ? 0 : n);
    o.u8(bits == 4 ? 16 : 0); // colour count, 0 for 256 and more
    o.u8(0);
    o.u16le(1); // planes
    o.u16le(bits);
    o.u32le(static_cast<uint32_t>(imageBytes));
    o.u32le(6 + 16);

    // The image: a bitmap header whose height counts the colour rows and the mask rows.
    o.u32le(40);
    o.u32le(static_cast<uint32_t>(n));
    o.u32le(static_cast<uint32_t>(2 * n));
    o.u16le(1);
    o.u16le(bits);
    o.u32le(0);
    o.u32le(static_cast<uint32_t>(colourBytes + maskRowBytes * n));
    o.u32le(0);
    o.u32le(0);
    o.u32le(0);
    o.u32le(0);
    for (size_t i = 0; i < paletteEntries; ++i) {
        const PaletteEntry c = i < indexed.palette.size() ? indexed.palette[i] : PaletteEntry{};
        o.u8(c.b);
        o.u8(c.g);
        o.u8(c.r);
        o.u8(0);
    }
    // Colour rows, bottom row first.
    const size_t colourRow = rowBytes(n, bits);
    for (int y = n - 1; y >= 0; --y) {
        const size_t start = out.size();
        out.resize(start + colourRow, 0);
        uint8_t* d = out.data() + start;
        const uint8_t* clear = transparent.data() + static_cast<size_t>(y) * n;
        if (bits == 32) {
            const uint8_t* s = scaled.row(y);
            for (int x = 0; x < n; ++x, s += 3, d += 4) {
                if (clear[x]) continue; // all four bytes zero: fully transparent
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        } else if (bits == 8) {
            std::copy(indexed.row(y), indexed.row(y) + n, d);
        } else {
            const uint8_t* s = indexed.row(y);
            for (int x = 0; x < n; ++x)
                d[x / 2] |= static_cast<uint8_t>((s[x] & 0x0f) << (x % 2 ? 0 : 4));
        }
    }
    // Mask rows, bottom row first: a set bit lets the background show through.
    for (int y = n - 1; y >= 0; --y) {
        const size_t start = out.size();
        out.resize(start + maskRowBytes, 0);
        const uint8_t* clear = transparent.data() + static_cast<size_t>(y) * n;
        for (int x = 0; x < n; ++x)
            if (clear[x]) out[start + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return out;
}

} // namespace kv::detail
