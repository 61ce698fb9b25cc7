// The position bar's arithmetic: time <-> frame <-> pixel for the range markers and the
// progress strip. W is the bar's width in pixels, T the total frames, F the whole frame
// rate. Rounding is to the nearest integer, halves to even. Without a video (T or F or the
// duration 0) nothing divides by zero: the functions return 0.
#pragma once

#include <cstdint>

namespace kv {

inline constexpr int kStartMarkerOffset = 8;
inline constexpr int kEndMarkerOffset = 18;
inline constexpr int kBarClickOffset = 6;

// (us / 1e6) x F, rounded.
int64_t TimeToFrame(int64_t timeUs, int64_t frameRate);
// (frame / F) x 1e6, rounded; 0 when F is 0.
int64_t FrameToTime(int64_t frame, int64_t frameRate);
// frame x (W / T), rounded, + offset (8 for the start marker, 18 for the end marker).
int MarkerLeftForFrame(int64_t frame, int barWidth, int64_t totalFrames, int offset);
// (left - offset) / (W / T), rounded.
int64_t FrameForMarkerLeft(int left, int barWidth, int64_t totalFrames, int offset);
// The progress strip's width for time t: (t / duration) x W, rounded, at most W (and not
// below 0).
int ProgressWidth(int64_t timeUs, int64_t durationUs, int barWidth);
// A dropped marker's time: at or past the duration becomes duration - 1, then at or below
// 0 becomes 1.
int64_t ClampDropTime(int64_t timeUs, int64_t durationUs);

} // namespace kv
