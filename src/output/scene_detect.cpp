#include "output/scene_detect.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kv {

SceneThumbnail MakeSceneThumbnail(const Picture& bgr) {
    if (bgr.isNull() || bgr.bytesPerPixel() < 3)
        throw std::invalid_argument("scene thumbnail: a BGR picture is needed");
    SceneThumbnail cells{};
    const int w = bgr.width(), h = bgr.height(), bpp = bgr.bytesPerPixel();
    for (int cy = 0; cy < kSceneGridRows; ++cy) {
        const int y0 = cy * h / kSceneGridRows;
        const int y1 = std::max(y0 + 1, (cy + 1) * h / kSceneGridRows);
        for (int cx = 0; cx < kSceneGridColumns; ++cx) {
            const int x0 = cx * w / kSceneGridColumns;
            const int x1 = std::max(x0 + 1, (cx + 1) * w / kSceneGridColumns);
            uint64_t sum = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = bgr.pixel(x0, y);
                for (int x = x0; x < x1; ++x, p += bpp)
                    sum += 29u * p[0] + 150u * p[1] + 77u * p[2]; // luma x 256
            }
            const double count = static_cast<double>(x1 - x0) * (y1 - y0);
            cells[static_cast<size_t>(cy * kSceneGridColumns + cx)] =
                static_cast<float>(static_cast<double>(sum) / 256.0 / count);
        }
    }
    return cells;
}

double SceneDifference(const SceneThumbnail& a, const SceneThumbnail& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(static_cast<double>(a[i]) - b[i]);
    return sum / static_cast<double>(a.size()) / 255.0;
}

SceneSelector::SceneSelector(double threshold, double maxPerSecond)
    : m_threshold(threshold),
      m_minGapUs(maxPerSecond > 0 ? static_cast<int64_t>(std::llround(1e6 / maxPerSecond)) : 0) {}

bool SceneSelector::operator()(const Picture& bgr, int64_t timeUs) {
    if (m_any && timeUs - m_lastTimeUs < m_minGapUs) return false;
    const SceneThumbnail cells = MakeSceneThumbnail(bgr);
    if (m_any && SceneDifference(cells, m_last) <= m_threshold) return false;
    m_any = true;
    m_last = cells;
    m_lastTimeUs = timeUs;
    return true;
}

} // namespace kv
