/*
 * Scores a frame's sharpness in one pass over its rows, and compares two such scores.
 * MeasureSharpness slides a window of three luma rows down the picture, gathering the Laplacian's
 * variance and the mean luma together. SharperPick looks at brightness first and at variance only
 * when both frames are alike in that.
 */
#include "output/sharpness.h"

#include <stdexcept>
#include <vector>

namespace kv {

Sharpness MeasureSharpness(const Picture& bgr) {
    if (bgr.isNull() || bgr.bytesPerPixel() < 3)
        throw std::invalid_argument("sharpness: a BGR picture is needed");
    const int w = bgr.width(), h = bgr.height(), bpp = bgr.bytesPerPixel();
    // Three rows of luma at a time (x 256, as integers).
    std::vector<int32_t> rows[3];
    for (auto& r : rows)
        r.resize(static_cast<size_t>(w));
    const auto lumaRow = [&](int y, std::vector<int32_t>& out) {
        const uint8_t* p = bgr.row(y);
        int64_t sum = 0;
        for (int x = 0; x < w; ++x, p += bpp) {
            // The weights add up to 256, so white gives 255 x 256 = 65280.
            out[x] = 29 * p[0] + 150 * p[1] + 77 * p[2];
            sum += out[x];
        }
        return sum;
    };
    Sharpness s;
    double lumaSum = static_cast<double>(lumaRow(0, rows[0]));
    if (h > 1) lumaSum += static_cast<double>(lumaRow(1, rows[1]));
    double sum = 0, sumSquares = 0;
    int64_t count = 0;
    for (int y = 1; y + 1 < h; ++y) {
        std::vector<int32_t>& above = rows[(y - 1) % 3];
        std::vector<int32_t>& here = rows[y % 3];
        std::vector<int32_t>& below = rows[(y + 1) % 3];
        // Row y + 1 overwrites row y - 2, which is no longer needed: at y = 2, row 3 replaces row
        // 0. Rows 0 and 1 were loaded before the loop, so each row enters the luma sum once.
        lumaSum += static_cast<double>(lumaRow(y + 1, below));
        int64_t rowSum = 0, rowSquares = 0;
        for (int x = 1; x + 1 < w; ++x) {
            // In luma units: the sums are luma x 256.
            const int64_t l = (4 * here[x] - here[x - 1] - here[x + 1] - above[x] - below[x]) / 256;
            rowSum += l;
            rowSquares += l * l;
        }
        sum += static_cast<double>(rowSum);
        sumSquares += static_cast<double>(rowSquares);
        count += w > 2 ? w - 2 : 0;
    }
    s.meanLuma = lumaSum / 256.0 / (static_cast<double>(w) * h);
    if (count > 0) {
        const double mean = sum / static_cast<double>(count);
        // Mean of the squares less the square of the mean: values 2 and 4 give 10 - 9 = 1.
        s.laplacianVariance = sumSquares / static_cast<double>(count) - mean * mean;
    }
    return s;
}

bool SharperPick(const Sharpness& candidate, const Sharpness& best) {
    if (candidate.extreme() != best.extreme()) return !candidate.extreme();
    return candidate.laplacianVariance > best.laplacianVariance;
}

} // namespace kv
