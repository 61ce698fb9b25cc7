// The reduction of one "Best Quality" picture against the screen: which pixels change is
// decided first, the palette is chosen with those pixels weighted, and then one pass of
// error diffusion either leaves each pixel as shown or gives it the nearest palette colour.
#include "output/gif/gif_best_quality.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include "output/formats/encode_support.h"

namespace kv {
namespace {

constexpr int kMaxColours = 255; // one entry stays free for the transparent index
// Weight of a pixel that is already shown well enough when the palette is chosen: the
// diffused error may still redraw it, so it counts a little.
constexpr uint8_t kStillWeight = 4;
constexpr uint8_t kChangedWeight = 255;

inline int distance(int r, int g, int b, int r2, int g2, int b2) {
    const int dr = r - r2, dg = g - g2, db = b - b2;
    return dr * dr + dg * dg + db * db;
}

inline int distance(int r, int g, int b, const uint8_t* rgb) {
    return distance(r, g, b, rgb[0], rgb[1], rgb[2]);
}

inline uint32_t keyOf(int r, int g, int b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

// The index of each palette colour by its value, for telling which screen colours the
// palette holds exactly.
class ExactColour {
public:
    explicit ExactColour(const std::vector<PaletteEntry>& palette) {
        for (size_t i = 0; i < palette.size(); ++i)
            m_entries.push_back(
                {keyOf(palette[i].r, palette[i].g, palette[i].b), static_cast<int>(i)});
        std::sort(m_entries.begin(), m_entries.end());
    }
    // The index of the colour, or -1.
    int find(uint32_t key) const {
        const auto it =
            std::lower_bound(m_entries.begin(), m_entries.end(), std::pair<uint32_t, int>{key, -1});
        return it != m_entries.end() && it->first == key ? it->second : -1;
    }

private:
    std::vector<std::pair<uint32_t, int>> m_entries;
};

// Diffused error for the current and the next row, R, G, B in 1/16 units (before
// settle() scales it down), with a pixel of margin on each side.
class FloydSteinbergRows {
public:
    explicit FloydSteinbergRows(int width)
        : m_width(width), m_now((static_cast<size_t>(width) + 2) * 3, 0), m_next(m_now.size(), 0) {}
    int* now(int x) { return m_now.data() + (static_cast<size_t>(x) + 1) * 3; }
    void spread(int x, const int error[3]) {
        int* right = now(x + 1);
        int* below = m_next.data() + (static_cast<size_t>(x) + 1) * 3;
        for (int c = 0; c < 3; ++c) {
            if (x + 1 < m_width) right[c] += error[c] * 7;
            if (x > 0) below[c - 3] += error[c] * 3;
            below[c] += error[c] * 5;
            if (x + 1 < m_width) below[c + 3] += error[c];
        }
    }
    void advance() {
        m_now.swap(m_next);
        std::fill(m_next.begin(), m_next.end(), 0);
    }

private:
    int m_width;
    std::vector<int> m_now;
    std::vector<int> m_next;
};

// The diffused error is passed on at an eighth of its strength: full Floyd–Steinberg on a
// palette already chosen for the picture mostly adds pattern noise, which costs both
// fidelity and file size (measured on gradients, grain, fades and fast motion alike),
// while an eighth of the error still breaks up the bands of smooth gradients.
inline int settle(int sum) {
    return sum >= 0 ? (sum + 64) / 128 : -((-sum + 64) / 128);
}

// How much further from the wanted colour a pixel may be when it takes the colour of the
// pixel on its left instead of its nearest palette colour, so that the LZW coder's string
// runs on. A colour the palette holds exactly stays exact, so flat areas, text and hard
// edges are untouched. Where the palette already misses -- gradients, grain -- the pixel
// may go twice the nearest colour's own error further, at least the picture's
// `leastSlack` and at most kMaxRunSlack: an error of about that size already covers the
// picture, and longer runs code far tighter.
constexpr int kMaxRunSlack = 64;
inline int runSlack(int toPalette, int leastSlack) {
    return toPalette == 0 ? 0 : std::clamp(toPalette * 2, leastSlack, kMaxRunSlack);
}

// The least slack of a picture: kSlackPerError times the mean error of the pixels its
// palette misses, at most kMinRunSlack (4 levels in each channel, the error still areas
// are left with). Where the palette misses by far (fractal zooms, grain, fades, the test
// bars) that is kMinRunSlack itself. Where it misses only by a level or two -- slow
// gradients with light grain, compression ripple around a screen's text -- a fixed
// least slack of 48 would be many times the palette's own error, and runs would carry
// off much of the picture's fidelity; there the runs may go only about as far as a few
// times that error.
constexpr int kMinRunSlack = 48;
constexpr double kSlackPerError = 7.5;

// Smaller palettes tried after the full one, each kept when the picture's mean squared
// RGB distance to it (weighted as the palette was chosen) stays within the limit. Where
// a picture's colours beyond these are only compression ripple around flat panels and
// text, the smaller palette leaves that ripple out, and the codes of the pixels it would
// scatter, at a small error; pictures whose colours really spread out (gradients, grain,
// fades) miss the limits by far and keep the full palette. A limit of 6 is about 1.4
// levels in each channel, 3 about 1.
struct SmallerPalette {
    int colours;
    double maxError;
};
constexpr std::array<SmallerPalette, 2> kSmallerPalettes{{{128, 6.0}, {96, 3.0}}};

// The mean squared RGB distance of the picture (24-bit, B, G, R) to its nearest palette
// colours, each pixel counted with its weight (all alike when `weights` is empty); with
// `missedOnly`, over the pixels the palette does not hold exactly.
double meanError(const Picture& bgr, const std::vector<PaletteEntry>& palette,
                 const std::vector<uint8_t>& weights, bool missedOnly = false) {
    NearestColour nearest(palette);
    double sum = 0, weightSum = 0;
    for (int y = 0; y < bgr.height(); ++y) {
        const uint8_t* s = bgr.row(y);
        const size_t row = static_cast<size_t>(y) * bgr.width();
        for (int x = 0; x < bgr.width(); ++x, s += 3) {
            const double weight = weights.empty() ? 1.0 : weights[row + x];
            const PaletteEntry& c = palette[nearest.find(s[2], s[1], s[0])];
            if (missedOnly && c.r == s[2] && c.g == s[1] && c.b == s[0]) continue;
            sum += weight * distance(s[2], s[1], s[0], c.r, c.g, c.b);
            weightSum += weight;
        }
    }
    return weightSum > 0 ? sum / weightSum : 0.0;
}

} // namespace

void steadyStillPixels(std::vector<Picture>& pictures, int maxSpread, int maxDrift) {
    const size_t n = pictures.size();
    if (n < 2) return;
    const int w = pictures[0].width();
    const int h = pictures[0].height();
    for (const Picture& p : pictures)
        if (p.width() != w || p.height() != h || p.bytesPerPixel() != 3)
            throw std::invalid_argument("pictures to steady must be alike and 24-bit");
    std::vector<uint8_t*> rows(n);
    for (int y = 0; y < h; ++y) {
        for (size_t k = 0; k < n; ++k)
            rows[k] = pictures[k].row(y);
        for (int x = 0; x < w * 3; x += 3) {
            size_t start = 0;
            while (start < n) {
                // The run grows while each channel's lowest and highest value stay close.
                // rose/fell: whether a channel has gone up/down from one picture to the
                // next since the run began.
                int low[3], high[3], sum[3];
                bool rose[3] = {}, fell[3] = {};
                const uint8_t* first = rows[start] + x;
                for (int c = 0; c < 3; ++c)
                    low[c] = high[c] = sum[c] = first[c];
                size_t end = start + 1;
                for (; end < n; ++end) {
                    const uint8_t* v = rows[end] + x;
                    const uint8_t* before = rows[end - 1] + x;
                    bool fits = true;
                    for (int c = 0; c < 3 && fits; ++c) {
                        const bool up = rose[c] || v[c] > before[c];
                        const bool down = fell[c] || v[c] < before[c];
                        const bool drift = !(up && down) && std::abs(v[c] - first[c]) > maxDrift;
                        fits =
                            !drift &&
                            std::max<int>(high[c], v[c]) - std::min<int>(low[c], v[c]) <= maxSpread;
                    }
                    if (!fits) break;
                    for (int c = 0; c < 3; ++c) {
                        rose[c] = rose[c] || v[c] > before[c];
                        fell[c] = fell[c] || v[c] < before[c];
                        low[c] = std::min<int>(low[c], v[c]);
                        high[c] = std::max<int>(high[c], v[c]);
                        sum[c] += v[c];
                    }
                }
                const int count = static_cast<int>(end - start);
                if (count > 1) {
                    uint8_t mean[3];
                    for (int c = 0; c < 3; ++c)
                        mean[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
                    for (size_t k = start; k < end; ++k)
                        std::copy(mean, mean + 3, rows[k] + x);
                }
                start = end;
            }
        }
    }
}

BestQualityGifReducer::BestQualityGifReducer(int widthPx, int heightPx, Dither dither)
    : m_width(widthPx), m_height(heightPx), m_dither(dither) {
    if (widthPx <= 0 || heightPx <= 0)
        throw std::invalid_argument("a GIF picture needs at least one pixel");
}

GifFrame BestQualityGifReducer::next(const Picture& picture) {
    if (picture.width() != m_width || picture.height() != m_height)
        throw std::invalid_argument("a GIF picture has the wrong size");
    Picture storage;
    const Picture& bgr = detail::asBgr24(picture, storage);
    const size_t count = static_cast<size_t>(m_width) * m_height;
    // The first picture is drawn whole; later ones weight the pixels they must redraw.
    const bool first = m_screen.empty();
    if (first) {
        m_screen.assign(count * 3, 0);
        m_source.assign(count * 3, 0);
    }
    // Pixels whose colour is exactly that of the picture before stay as they are shown
    // whatever error reaches them, so a picture repeated draws nothing at all.
    std::vector<uint8_t> same(first ? 0 : count);
    std::vector<uint8_t> weights(first ? 0 : count);
    for (int y = 0; y < m_height && !first; ++y) {
        const uint8_t* s = bgr.row(y);
        const size_t row = static_cast<size_t>(y) * m_width;
        for (int x = 0; x < m_width; ++x, s += 3) {
            const uint8_t* before = m_source.data() + (row + x) * 3;
            same[row + x] = before[0] == s[2] && before[1] == s[1] && before[2] == s[0];
            const bool still =
                same[row + x] ||
                distance(s[2], s[1], s[0], m_screen.data() + (row + x) * 3) <= kStillDistance;
            weights[row + x] = still ? kStillWeight : kChangedWeight;
        }
    }
    std::vector<PaletteEntry> palette = choosePalette(bgr, kMaxColours, weights);
    for (const SmallerPalette& smaller : kSmallerPalettes) {
        if (palette.size() <= static_cast<size_t>(smaller.colours)) break;
        std::vector<PaletteEntry> fewer = choosePalette(bgr, smaller.colours, weights);
        if (meanError(bgr, fewer, weights) > smaller.maxError) break;
        palette = std::move(fewer);
    }
    const int leastSlack = std::min(
        kMinRunSlack,
        static_cast<int>(kSlackPerError * meanError(bgr, palette, weights, /*missedOnly=*/true)));
    NearestColour nearest(palette);
    const ExactColour exact(palette);
    const auto transparent = static_cast<uint8_t>(palette.size());

    GifFrame f;
    f.width = m_width;
    f.height = m_height;
    f.pixels.resize(count);
    f.shownPixels.resize(count);
    const bool dither = m_dither != Dither::None;
    FloydSteinbergRows errors(m_width);
    bool anyStill = false;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* s = bgr.row(y);
        const size_t row = static_cast<size_t>(y) * m_width;
        for (int x = 0; x < m_width; ++x, s += 3) {
            int r = s[2], g = s[1], b = s[0];
            uint8_t* source = m_source.data() + (row + x) * 3;
            source[0] = s[2], source[1] = s[1], source[2] = s[0];
            if (dither) {
                const int* e = errors.now(x);
                r = std::clamp(r + settle(e[0]), 0, 255);
                g = std::clamp(g + settle(e[1]), 0, 255);
                b = std::clamp(b + settle(e[2]), 0, 255);
            }
            uint8_t* shown = m_screen.data() + (row + x) * 3;
            int index = nearest.find(r, g, b);
            int toPalette = distance(r, g, b, palette[index].r, palette[index].g, palette[index].b);
            if (x > 0) {
                const int left = f.pixels[row + x - 1];
                if (left != transparent && left != index) {
                    const PaletteEntry& l = palette[left];
                    const int toLeft = distance(r, g, b, l.r, l.g, l.b);
                    if (toLeft <= toPalette + runSlack(toPalette, leastSlack)) {
                        index = left;
                        toPalette = toLeft;
                    }
                }
            }
            const PaletteEntry& c = palette[index];
            const int toScreen = distance(r, g, b, shown);
            int error[3];
            if (!first && (same[row + x] || toScreen <= std::max(toPalette, kStillDistance))) {
                anyStill = true;
                f.pixels[row + x] = transparent;
                const int same = exact.find(keyOf(shown[0], shown[1], shown[2]));
                f.shownPixels[row + x] = same >= 0 ? static_cast<uint8_t>(same) : transparent;
                error[0] = r - shown[0], error[1] = g - shown[1], error[2] = b - shown[2];
            } else {
                f.pixels[row + x] = f.shownPixels[row + x] = static_cast<uint8_t>(index);
                shown[0] = c.r, shown[1] = c.g, shown[2] = c.b;
                error[0] = r - c.r, error[1] = g - c.g, error[2] = b - c.b;
            }
            if (dither) errors.spread(x, error);
        }
        if (dither) errors.advance();
    }
    f.palette = std::move(palette);
    if (anyStill) {
        f.palette.push_back({0, 0, 0});
        f.transparentIndex = transparent;
    } else {
        f.shownPixels.clear();
    }
    return f;
}

} // namespace kv
