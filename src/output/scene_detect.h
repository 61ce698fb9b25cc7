// Finding the distinct moments of a video: a picture is taken when it differs enough from
// the last one taken. The measure compares two pictures' luma after reducing each to a
// small grid of cell averages, so sensor noise and compression grain average out while a
// cut, a new slide or a large movement does not.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/picture.h"

namespace kv {

inline constexpr int kSceneGridColumns = 32;
inline constexpr int kSceneGridRows = 18;

// The mean luma (0..255, Y = 0.299 R + 0.587 G + 0.114 B) of each cell of a
// kSceneGridColumns x kSceneGridRows grid laid over the picture (3 or 4 bytes per pixel,
// BGR), row by row. Cells of a picture smaller than the grid share pixels.
using SceneThumbnail = std::array<float, kSceneGridColumns * kSceneGridRows>;
SceneThumbnail MakeSceneThumbnail(const Picture& bgr);

// The difference of two pictures: the mean absolute difference of their thumbnails' cells
// divided by 255. 0 for equal pictures, 1 for black against white.
double SceneDifference(const SceneThumbnail& a, const SceneThumbnail& b);

// Decides, picture by picture in time order, which ones to take: the first always, then
// each one whose SceneDifference from the last taken one exceeds `threshold`, but never
// two closer than 1 / maxPerSecond seconds (maxPerSecond 0: no such limit).
class SceneSelector {
public:
    SceneSelector(double threshold, double maxPerSecond);
    bool operator()(const Picture& bgr, int64_t timeUs);

private:
    double m_threshold;
    int64_t m_minGapUs;
    bool m_any = false;
    SceneThumbnail m_last{};
    int64_t m_lastTimeUs = 0;
};

} // namespace kv
