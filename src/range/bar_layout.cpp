/*
 * Maps times, frames and pixels onto each other in double arithmetic, with two private helpers
 * that turn the results into integers and saturate instead of overflowing. Stored times go through
 * TimeToFrame to MarkerLeftForFrame; a dropped marker comes back through FrameForMarkerLeft,
 * FrameToTime and ClampDropTime.
 */
#include "range/bar_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {
namespace {

int64_t roundToInt64(double v) {
    // Casting a NaN, an infinity or a value out of range to an integer is undefined in C++, so
    // these are caught before the cast.
    if (!std::isfinite(v)) return 0;
    v = std::nearbyint(v);
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int roundToInt(double v) {
    return static_cast<int>(std::clamp<int64_t>(roundToInt64(v), std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

} // namespace

int64_t TimeToFrame(int64_t timeUs, int64_t frameRate) {
    return roundToInt64(static_cast<double>(timeUs) / 1000000.0 * static_cast<double>(frameRate));
}

int64_t FrameToTime(int64_t frame, int64_t frameRate) {
    if (frameRate == 0) return 0;
    return roundToInt64(static_cast<double>(frame) / static_cast<double>(frameRate) * 1000000.0);
}

int MarkerLeftForFrame(int64_t frame, int barWidth, int64_t totalFrames, int offset) {
    if (totalFrames == 0) return offset;
    // With barWidth 500, totalFrames 1000 and offset 8, frame 300 gives 300 x 0.5 + 8 = 158.
    const double scale = static_cast<double>(barWidth) / static_cast<double>(totalFrames);
    return roundToInt(static_cast<double>(frame) * scale) + offset;
}

int64_t FrameForMarkerLeft(int left, int barWidth, int64_t totalFrames, int offset) {
    if (totalFrames == 0 || barWidth == 0) return 0;
    const double scale = static_cast<double>(barWidth) / static_cast<double>(totalFrames);
    return roundToInt64(static_cast<double>(left - offset) / scale);
}

int ProgressWidth(int64_t timeUs, int64_t durationUs, int barWidth) {
    if (durationUs == 0) return 0;
    const int w = roundToInt(static_cast<double>(timeUs) / static_cast<double>(durationUs) *
                             static_cast<double>(barWidth));
    return std::clamp(w, 0, std::max(0, barWidth));
}

int64_t ClampDropTime(int64_t timeUs, int64_t durationUs) {
    // The order matters for tiny durations: with duration 0, a time of 5 becomes -1 here and the
    // next line lifts it to 1.
    if (timeUs >= durationUs) timeUs = durationUs - 1;
    if (timeUs <= 0) timeUs = 1;
    return timeUs;
}

} // namespace kv
