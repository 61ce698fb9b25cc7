// Separable filtered resampling: one pass along the rows and one along the columns, each
// output sample the weighted sum of the source samples under the kernel, the kernel
// widened by the reduction factor when shrinking. Output sample i is centred on source
// position (i + 0.5) / scale - 0.5; source positions beyond the border take the border
// sample. Weights are precomputed per output column and row as 14-bit fixed point that
// sums exactly to one, so a flat picture stays flat; the pass between the two is stored
// as 8-bit samples, rounded and clamped like the result.
//
// The pass across the rows (vertical) runs over whole rows of bytes and vectorises; the
// pass along a row works pixel by pixel, so the order is chosen that gives it the fewer
// rows to do.
#include "imaging/resample.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace kv {

namespace {

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kRounding = 1 << (kWeightBits - 1);

double bSpline(double x) {
    x = std::fabs(x);
    if (x < 1.0) return (0.5 * x - 1.0) * x * x + 2.0 / 3.0;
    if (x < 2.0) {
        const double t = 2.0 - x;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    x = std::fabs(x);
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// The weights of one pass: output sample i reads `count` consecutive source samples from
// first[i] on, with weights[i * count + k].
struct Taps {
    int count = 0;
    std::vector<int> first;
    std::vector<int16_t> weights;
};

Taps makeTaps(int sourceLength, int targetLength, ResampleFilter filter) {
    const bool smooth = filter == ResampleFilter::Smooth;
    const double radius = smooth ? 2.0 : 3.0;
    const double scale = static_cast<double>(targetLength) / sourceLength;
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = radius * stretch;

    Taps taps;
    taps.count = std::min(sourceLength, static_cast<int>(std::floor(2.0 * support)) + 2);
    taps.first.resize(targetLength);
    taps.weights.assign(static_cast<size_t>(targetLength) * taps.count, 0);

    std::vector<double> window(taps.count);
    for (int i = 0; i < targetLength; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        const int lo = static_cast<int>(std::ceil(centre - support));
        const int hi = static_cast<int>(std::floor(centre + support));
        const int first = std::clamp(lo, 0, sourceLength - taps.count);
        std::fill(window.begin(), window.end(), 0.0);
        double total = 0.0;
        for (int j = lo; j <= hi; ++j) {
            const double d = (j - centre) / stretch;
            const double w = smooth ? bSpline(d) : lanczos3(d);
            window[std::clamp(j, 0, sourceLength - 1) - first] += w;
            total += w;
        }
        int16_t* out = &taps.weights[static_cast<size_t>(i) * taps.count];
        taps.first[i] = first;
        if (!(total > 1e-9)) {
            // Cannot happen with these kernels; fall back to the nearest sample.
            const int nearest =
                std::clamp(static_cast<int>(std::lround(centre)), first, first + taps.count - 1);
            out[nearest - first] = kWeightOne;
            continue;
        }
        int sum = 0;
        int largest = 0;
        for (int k = 0; k < taps.count; ++k) {
            out[k] = static_cast<int16_t>(std::lround(window[k] / total * kWeightOne));
            sum += out[k];
            if (out[k] > out[largest]) largest = k;
        }
        out[largest] = static_cast<int16_t>(out[largest] + (kWeightOne - sum));
    }
    return taps;
}

inline uint8_t toByte(int acc) {
    return static_cast<uint8_t>(std::clamp(acc >> kWeightBits, 0, 255));
}

// Along each row: output pixel x is the weighted sum of taps.count source pixels.
template <int Bpp> void horizontalPass(const Picture& source, Picture& target, const Taps& taps) {
    const int width = target.width();
    for (int y = 0; y < target.height(); ++y) {
        const uint8_t* src = source.row(y);
        uint8_t* dst = target.row(y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + static_cast<size_t>(taps.first[x]) * Bpp;
            const int16_t* w = &taps.weights[static_cast<size_t>(x) * taps.count];
            int acc[Bpp];
            for (int c = 0; c < Bpp; ++c)
                acc[c] = kRounding;
            for (int k = 0; k < taps.count; ++k, s += Bpp)
                for (int c = 0; c < Bpp; ++c)
                    acc[c] += w[k] * s[c];
            for (int c = 0; c < Bpp; ++c)
                dst[static_cast<size_t>(x) * Bpp + c] = toByte(acc[c]);
        }
    }
}

// Across the rows: output row y is the weighted sum of taps.count source rows, done on
// blocks of bytes with the sums kept in a small local array.
void verticalPass(const Picture& source, Picture& target, const Taps& taps) {
    constexpr size_t kBlock = 512;
    const size_t rowBytes =
        static_cast<size_t>(target.width()) * static_cast<size_t>(target.bytesPerPixel());
    int32_t acc[kBlock];
    for (int y = 0; y < target.height(); ++y) {
        const int16_t* w = &taps.weights[static_cast<size_t>(y) * taps.count];
        const int first = taps.first[y];
        uint8_t* dst = target.row(y);
        for (size_t start = 0; start < rowBytes; start += kBlock) {
            const size_t n = std::min(kBlock, rowBytes - start);
            for (size_t j = 0; j < n; ++j)
                acc[j] = kRounding;
            for (int k = 0; k < taps.count; ++k) {
                if (w[k] == 0) continue;
                const int32_t weight = w[k];
                const uint8_t* src = source.row(first + k) + start;
                for (size_t j = 0; j < n; ++j)
                    acc[j] += weight * src[j];
            }
            uint8_t* out = dst + start;
            for (size_t j = 0; j < n; ++j)
                out[j] = toByte(acc[j]);
        }
    }
}

Picture horizontal(const Picture& source, int width, ResampleFilter filter) {
    Picture target(width, source.height(), source.bytesPerPixel());
    const Taps taps = makeTaps(source.width(), width, filter);
    if (source.bytesPerPixel() == 4)
        horizontalPass<4>(source, target, taps);
    else
        horizontalPass<3>(source, target, taps);
    return target;
}

Picture vertical(const Picture& source, int height, ResampleFilter filter) {
    Picture target(source.width(), height, source.bytesPerPixel());
    verticalPass(source, target, makeTaps(source.height(), height, filter));
    return target;
}

Picture filtered(const Picture& source, PictureSize size, ResampleFilter filter) {
    const bool alongRows = size.width != source.width();
    const bool acrossRows = size.height != source.height();
    if (alongRows && !acrossRows) return horizontal(source, size.width, filter);
    if (acrossRows && !alongRows) return vertical(source, size.height, filter);
    if (!alongRows && !acrossRows) return source;
    // Both passes: the per-pixel pass along the rows costs a few times more per tap than
    // the vectorised pass across them, so run it on the smaller number of rows.
    const double radius = filter == ResampleFilter::Smooth ? 2.0 : 3.0;
    auto tapCount = [radius](int from, int to) {
        return 2.0 * radius * std::max(1.0, static_cast<double>(from) / to);
    };
    const double tapsX = tapCount(source.width(), size.width);
    const double tapsY = tapCount(source.height(), size.height);
    constexpr double kAlongRowCost = 4.0;
    const double out = static_cast<double>(size.width) * size.height;
    const double horizontalFirst =
        kAlongRowCost * tapsX * size.width * source.height() + tapsY * out;
    const double verticalFirst = tapsY * source.width() * size.height + kAlongRowCost * tapsX * out;
    if (horizontalFirst <= verticalFirst)
        return vertical(horizontal(source, size.width, filter), size.height, filter);
    return horizontal(vertical(source, size.height, filter), size.width, filter);
}

// Source column floor(x * source width / target width), row likewise from the top.
template <int Bpp> void nearestRows(const Picture& source, Picture& target) {
    const int width = target.width();
    std::vector<size_t> columns(width);
    for (int x = 0; x < width; ++x)
        columns[x] = static_cast<size_t>(static_cast<int64_t>(x) * source.width() / width) * Bpp;
    for (int y = 0; y < target.height(); ++y) {
        const int sy =
            static_cast<int>(static_cast<int64_t>(y) * source.height() / target.height());
        const uint8_t* src = source.row(sy);
        uint8_t* dst = target.row(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(dst + static_cast<size_t>(x) * Bpp, src + columns[x], Bpp);
    }
}

Picture nearest(const Picture& source, PictureSize size) {
    Picture target(size.width, size.height, source.bytesPerPixel());
    switch (source.bytesPerPixel()) {
    case 1:
        nearestRows<1>(source, target);
        break;
    case 3:
        nearestRows<3>(source, target);
        break;
    default:
        nearestRows<4>(source, target);
        break;
    }
    return target;
}

} // namespace

int sizeFieldValue(std::string_view text, int invalidValue) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return invalidValue;
    }
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return invalidValue;
    return value;
}

PictureSize OutputSize(const SizeChoice& choice, PictureSize videoSize) {
    if (choice.mode == SizeMode::Original) return videoSize;
    return {sizeFieldValue(choice.widthText, 1), sizeFieldValue(choice.heightText, 1)};
}

Picture ResamplePicture(const Picture& source, PictureSize target, ResampleFilter filter) {
    if (source.isNull()) return {};
    const int bpp = source.bytesPerPixel();
    if (bpp != 1 && bpp != 3 && bpp != 4) return {};
    PictureSize size = target;
    if (size.width == 0) size.width = source.width();
    if (size.height == 0) size.height = source.height();
    if (size.width < 0 || size.height < 0 || size.width > kMaxResampleSide ||
        size.height > kMaxResampleSide ||
        static_cast<long long>(size.width) * size.height > kMaxResamplePixels)
        return {};

    Picture result = filter == ResampleFilter::Sawtooth || bpp == 1
                         ? nearest(source, size)
                         : filtered(source, size, filter);
    result.palette = source.palette;
    result.alpha = source.alpha && bpp == 4; // resampled like the colours
    return result;
}

bool ResampleToOutput(Picture& picture, const SizeChoice& choice, PictureSize videoSize) {
    const PictureSize size = OutputSize(choice, videoSize);
    if (size == videoSize || picture.isNull()) return true;
    Picture resampled = ResamplePicture(picture, size, choice.filter);
    if (resampled.isNull()) return false;
    picture = std::move(resampled);
    return true;
}

} // namespace kv
