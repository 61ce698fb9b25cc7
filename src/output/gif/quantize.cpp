// Palette reduction: libimagequant chooses palettes; the nearest-colour search, the
// black-and-white rule and the error diffusion are our own so that the results are the
// same on every machine.
#include "output/gif/quantize.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <libimagequant.h>

#include "output/formats/encode_support.h"

namespace kv {
namespace {

struct Tap {
    int dx, dy, weight;
};

struct Kernel {
    std::span<const Tap> taps;
    int divisor;
};

constexpr std::array<Tap, 4> kFloydSteinberg{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
constexpr std::array<Tap, 12> kStucki{{{1, 0, 8},
                                       {2, 0, 4},
                                       {-2, 1, 2},
                                       {-1, 1, 4},
                                       {0, 1, 8},
                                       {1, 1, 4},
                                       {2, 1, 2},
                                       {-2, 2, 1},
                                       {-1, 2, 2},
                                       {0, 2, 4},
                                       {1, 2, 2},
                                       {2, 2, 1}}};

Kernel kernelFor(Dither dither) {
    if (dither == Dither::Stucki) return {kStucki, 42};
    return {kFloydSteinberg, 16};
}

// Error sums for the current row and the two below it, `channels` values per pixel, with
// two pixels of margin on each side so the taps need no bounds checks.
class ErrorRows {
public:
    ErrorRows(int width, int channels)
        : m_channels(channels),
          m_rows(3, std::vector<int>((static_cast<size_t>(width) + 4) * channels, 0)) {}
    int* at(int dy, int x) { return m_rows[dy].data() + (static_cast<size_t>(x) + 2) * m_channels; }
    // Moves on by one row: the next row's sums become current, a cleared row enters.
    void advance() {
        std::rotate(m_rows.begin(), m_rows.begin() + 1, m_rows.end());
        std::fill(m_rows[2].begin(), m_rows[2].end(), 0);
    }

private:
    int m_channels;
    std::vector<std::vector<int>> m_rows;
};

// The accumulated error sum divided by the kernel's divisor, rounded to nearest.
inline int settle(int sum, int divisor) {
    return sum >= 0 ? (sum + divisor / 2) / divisor : -((-sum + divisor / 2) / divisor);
}

inline void spread(ErrorRows& errors, const Kernel& kernel, int x, int width, const int* error,
                   int channels) {
    for (const Tap& t : kernel.taps) {
        const int tx = x + t.dx;
        if (tx < 0 || tx >= width) continue;
        int* cell = errors.at(t.dy, tx);
        for (int c = 0; c < channels; ++c)
            cell[c] += error[c] * t.weight;
    }
}

template <typename T, void (*Destroy)(T*)> struct LiqDeleter {
    void operator()(T* p) const {
        if (p) Destroy(p);
    }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqDeleter<liq_attr, liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, LiqDeleter<liq_image, liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, LiqDeleter<liq_result, liq_result_destroy>>;

std::vector<PaletteEntry> paletteOf(liq_result* result) {
    const liq_palette* p = liq_get_palette(result);
    std::vector<PaletteEntry> palette(p->count);
    for (unsigned i = 0; i < p->count; ++i)
        palette[i] = {p->entries[i].r, p->entries[i].g, p->entries[i].b};
    return palette;
}

} // namespace

std::vector<PaletteEntry> blackWhitePalette() {
    return {{0, 0, 0}, {255, 255, 255}};
}

Picture reduceToBlackWhite(const Picture& source, Dither dither) {
    Picture storage;
    const Picture& bgr = detail::asBgr24(source, storage);
    const int w = bgr.width();
    const int h = bgr.height();
    Picture out(w, h, 1);
    out.palette = blackWhitePalette();
    constexpr int kWhite = 65280;
    constexpr int kThreshold = 32512;
    if (dither == Dither::None) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = bgr.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < w; ++x, s += 3)
                d[x] = isWhite(s[2], s[1], s[0]) ? 1 : 0;
        }
        return out;
    }
    const Kernel kernel = kernelFor(dither);
    ErrorRows errors(w, 1);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bgr.row(y);
        uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x, s += 3) {
            int value = brightnessSum(s[2], s[1], s[0]) + settle(*errors.at(0, x), kernel.divisor);
            value = std::clamp(value, 0, kWhite);
            const bool white = value > kThreshold;
            d[x] = white ? 1 : 0;
            const int error = value - (white ? kWhite : 0);
            spread(errors, kernel, x, w, &error, 1);
        }
        errors.advance();
    }
    return out;
}

namespace {

// Maps every pixel to the palette index `choose(r, g, b)` gives, spreading the error
// between the (error-corrected) colour and the chosen entry when dithering.
template <typename Choose>
Picture mapPixels(const Picture& source, std::span<const PaletteEntry> palette, Dither dither,
                  Choose&& choose) {
    if (palette.empty() || palette.size() > 256)
        throw std::invalid_argument("a palette needs 1 to 256 colours");
    Picture storage;
    const Picture& bgr = detail::asBgr24(source, storage);
    const int w = bgr.width();
    const int h = bgr.height();
    Picture out(w, h, 1);
    out.palette.assign(palette.begin(), palette.end());
    if (dither == Dither::None) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = bgr.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < w; ++x, s += 3)
                d[x] = static_cast<uint8_t>(choose(s[2], s[1], s[0]));
        }
        return out;
    }
    const Kernel kernel = kernelFor(dither);
    ErrorRows errors(w, 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bgr.row(y);
        uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x, s += 3) {
            const int* e = errors.at(0, x);
            const int r = std::clamp(s[2] + settle(e[0], kernel.divisor), 0, 255);
            const int g = std::clamp(s[1] + settle(e[1], kernel.divisor), 0, 255);
            const int b = std::clamp(s[0] + settle(e[2], kernel.divisor), 0, 255);
            const int index = choose(r, g, b);
            d[x] = static_cast<uint8_t>(index);
            const PaletteEntry& c = palette[index];
            const int error[3] = {r - c.r, g - c.g, b - c.b};
            spread(errors, kernel, x, w, error, 3);
        }
        errors.advance();
    }
    return out;
}

} // namespace

Picture mapToPalette(const Picture& source, std::span<const PaletteEntry> palette, Dither dither) {
    if (palette.empty() || palette.size() > 256)
        throw std::invalid_argument("a palette needs 1 to 256 colours");
    NearestColour nearest(palette);
    return mapPixels(source, palette, dither,
                     [&nearest](int r, int g, int b) { return nearest.find(r, g, b); });
}

Picture mapByRule(const Picture& source, std::span<const PaletteEntry> palette, ColourRule rule,
                  Dither dither) {
    const int size = static_cast<int>(palette.size());
    return mapPixels(source, palette, dither, [rule, size](int r, int g, int b) {
        const int index = rule(r, g, b);
        if (index < 0 || index >= size)
            throw std::out_of_range("a colour rule chose an index outside its palette");
        return index;
    });
}

namespace {

std::vector<uint8_t> rgbaOf(const Picture& bgr) {
    const int w = bgr.width();
    const int h = bgr.height();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bgr.row(y);
        uint8_t* d = rgba.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, s += 3, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    }
    return rgba;
}

// libimagequant spreads its work over OpenMP threads, which busy-wait between the many
// short parallel steps of the palette search. Next to the decoder's threads, or any other
// busy program, that waiting costs more than the extra threads give: measured on two
// cores, one thread made the animated GIF's palettes two to three times faster. The
// thread count is a per-thread setting, so it is made on every call; the OpenMP runtime
// is the one the library brought in, looked up rather than linked.
void useOneQuantiserThread() {
    using SetThreads = void (*)(int);
    static const auto setThreads =
        reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setThreads) setThreads(1);
}

LiqAttr quantiserFor(int w, int h, int maxColors) {
    useOneQuantiserThread();
    LiqAttr attr(liq_attr_create());
    if (!attr) throw std::runtime_error("cannot start the colour quantiser");
    liq_set_max_colors(attr.get(), maxColors);
    // On frame-sized pictures the library's default effort costs seconds per picture, most
    // of it refining the palette; its speed 8 samples the colours and is about five times
    // faster for slightly more error. Small pictures keep the default.
    constexpr int64_t kLargePicturePx = 1 << 20;
    if (int64_t{w} * h > kLargePicturePx) liq_set_speed(attr.get(), 8);
    return attr;
}

LiqResult quantise(liq_image* image, liq_attr* attr) {
    liq_result* raw = nullptr;
    if (const liq_error err = liq_image_quantize(image, attr, &raw); err != LIQ_OK)
        throw std::runtime_error("colour quantisation failed (code " + std::to_string(err) + ")");
    return LiqResult(raw);
}

void requirePaletteInput(const Picture& bgr, int maxColors) {
    if (maxColors < 2 || maxColors > 256)
        throw std::invalid_argument("a palette needs 2 to 256 colours");
    if (bgr.width() <= 0 || bgr.height() <= 0)
        throw std::runtime_error("cannot choose a palette for an empty picture");
}

} // namespace

std::vector<PaletteEntry> choosePalette(const Picture& source, int maxColors,
                                        std::span<const uint8_t> importance) {
    Picture storage;
    const Picture& bgr = detail::asBgr24(source, storage);
    requirePaletteInput(bgr, maxColors);
    const int w = bgr.width();
    const int h = bgr.height();
    if (!importance.empty() && importance.size() != static_cast<size_t>(w) * h)
        throw std::invalid_argument("an importance map needs one weight per pixel");
    std::vector<uint8_t> rgba = rgbaOf(bgr);
    LiqAttr attr = quantiserFor(w, h, maxColors);
    LiqImage image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
    if (!image) throw std::runtime_error("the colour quantiser refused the picture");
    if (!importance.empty()) {
        // The library takes a writable buffer but copies it here.
        auto* weights = const_cast<unsigned char*>(importance.data());
        if (liq_image_set_importance_map(image.get(), weights, importance.size(),
                                         LIQ_COPY_PIXELS) != LIQ_OK)
            throw std::runtime_error("the colour quantiser refused the importance map");
    }
    LiqResult result = quantise(image.get(), attr.get());
    return paletteOf(result.get());
}

Picture quantizePicture(const Picture& source, int maxColors, Dither dither) {
    Picture storage;
    const Picture& bgr = detail::asBgr24(source, storage);
    requirePaletteInput(bgr, maxColors);
    const int w = bgr.width();
    const int h = bgr.height();
    std::vector<uint8_t> rgba = rgbaOf(bgr);
    LiqAttr attr = quantiserFor(w, h, maxColors);
    LiqImage image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0));
    if (!image) throw std::runtime_error("the colour quantiser refused the picture");
    LiqResult result = quantise(image.get(), attr.get());

    std::vector<PaletteEntry> palette = paletteOf(result.get());
    if (dither == Dither::Stucki) return mapToPalette(bgr, palette, Dither::Stucki);

    liq_set_dithering_level(result.get(), dither == Dither::FloydSteinberg ? 1.0f : 0.0f);
    Picture out(w, h, 1);
    // The library writes whole rows through the row pointers, so our padded stride holds.
    std::vector<unsigned char*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[static_cast<size_t>(y)] = out.row(y);
    if (liq_write_remapped_image_rows(result.get(), image.get(), rows.data()) != LIQ_OK)
        throw std::runtime_error("colour remapping failed");
    // The remapping may refine the palette; take it again afterwards.
    out.palette = paletteOf(result.get());
    return out;
}

} // namespace kv
