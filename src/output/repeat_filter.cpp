/*
 * Decides, picture by picture, whether a picture differs enough from the last one kept. Each
 * picture is reduced to cell means, which are compared with those stored in m_last. m_last is
 * replaced when a picture is kept, so slow drift adds up until it crosses the threshold. The
 * result therefore depends on the order of the calls; changeFromLastKept makes the same comparison
 * without touching that state.
 */
#include "output/repeat_filter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kv {
namespace {

constexpr int kCells = RepeatFilter::kColumns * RepeatFilter::kRows;
// A cell changed clearly when its mean moved by more than this many levels: far more than
// grain moves a mean of some fifty pixels, less than a line of text moves its cells.
constexpr float kClearChange = 12;

} // namespace

RepeatFilter::RepeatFilter(double threshold) : m_threshold(threshold) {}

RepeatFilter::Cells RepeatFilter::cellsOf(const Picture& bgr) {
    if (bgr.isNull() || bgr.bytesPerPixel() < 3)
        throw std::invalid_argument("repeat filter: a BGR picture is needed");
    // Three planes of kCells values each, luma first; changed() relies on this layout.
    Cells cells(static_cast<size_t>(3 * kCells));
    const int w = bgr.width(), h = bgr.height(), bpp = bgr.bytesPerPixel();
    for (int cy = 0; cy < kRows; ++cy) {
        const int y0 = cy * h / kRows;
        // At least one row, so a picture lower than the grid reuses rows in several cells and `n`
        // below is not zero.
        const int y1 = std::max(y0 + 1, (cy + 1) * h / kRows);
        for (int cx = 0; cx < kColumns; ++cx) {
            const int x0 = cx * w / kColumns;
            const int x1 = std::max(x0 + 1, (cx + 1) * w / kColumns);
            uint64_t b = 0, g = 0, r = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = bgr.pixel(x0, y);
                for (int x = x0; x < x1; ++x, p += bpp) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
            }
            const double n = static_cast<double>(x1 - x0) * (y1 - y0);
            const double B = b / n, G = g / n, R = r / n;
            const size_t i = static_cast<size_t>(cy * kColumns + cx);
            cells[i] = static_cast<float>(0.299 * R + 0.587 * G + 0.114 * B);
            // Chroma is left centred on 0, since changed() uses differences, in which an offset
            // would cancel out.
            cells[kCells + i] = static_cast<float>(-0.168736 * R - 0.331264 * G + 0.5 * B);
            cells[2 * kCells + i] = static_cast<float>(0.5 * R - 0.418688 * G - 0.081312 * B);
        }
    }
    return cells;
}

double RepeatFilter::changed(const Cells& cells) const {
    if (m_last.empty()) return 1;
    std::vector<float> moved(static_cast<size_t>(kCells));
    for (size_t i = 0; i < moved.size(); ++i) {
        // Chroma counts as strongly as luma: a slide may change colour only.
        float m = std::fabs(cells[i] - m_last[i]);
        m = std::max(m, std::fabs(cells[kCells + i] - m_last[kCells + i]));
        m = std::max(m, std::fabs(cells[2 * kCells + i] - m_last[2 * kCells + i]));
        moved[i] = m;
    }
    const auto count =
        std::count_if(moved.begin(), moved.end(), [](float m) { return m > kClearChange; });
    // Of 1296 cells, three changed give 0.0023 and four give 0.0031, so the default threshold of
    // 0.003 takes four.
    return static_cast<double>(count) / kCells;
}

double RepeatFilter::changeFromLastKept(const Picture& bgr) const {
    return changed(cellsOf(bgr));
}

bool RepeatFilter::operator()(const Picture& bgr, int64_t) {
    Cells cells = cellsOf(bgr);
    // The empty test keeps the first picture even with a threshold of 1, which the 1 returned by
    // changed() would not exceed.
    if (!m_last.empty() && changed(cells) <= m_threshold) return false;
    m_last = std::move(cells);
    return true;
}

} // namespace kv
