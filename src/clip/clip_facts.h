// The arithmetic that turns a video's stream facts into the clip facts every other part
// works with, and the range/rate arithmetic of the output count. Rounding is to the
// nearest integer with halves to even; integer division truncates toward zero.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "clip/clip_state.h"
#include "media/ff_decoder.h"

namespace kv {

// Raised when the facts cannot describe a video (a zero denominator, no frames).
struct ClipFactsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole frame rate: num div den in 32-bit arithmetic; 0 becomes 1, above 30 becomes
// 25, a negative result stays. den == 0 throws ClipFactsError.
int64_t WholeFrameRate(Rational rate);

// frameRate x (durationUs / 1e6), in extended precision, rounded.
int64_t TotalFramesFor(int64_t frameRate, int64_t durationUs);

// durationUs div totalFrames; totalFrames == 0 throws ClipFactsError.
int64_t FrameDurationFor(int64_t durationUs, int64_t totalFrames);

// endUs / 1e6 - startUs / 1e6, each quotient taken separately.
double RangeSecondsFor(int64_t startUs, int64_t endUs);

// rate x rangeSeconds, rounded; saturates at the 32-bit limits.
int32_t OutputFrameCountFor(double imagesPerSecond, double rangeSeconds);

// Fills the clip facts of the file the decoder has open: size (as shown: upright, square
// pixels), aspect ratio, whole frame
// rate, duration, total frames and frame duration, the range reset to the whole video and
// the positions to 0. Throws ClipFactsError when the facts cannot describe a video (a zero
// frame-rate denominator, no duration); what was filled before stays.
void FillClipFacts(TFFDecoder& decoder, ClipState& clip);

} // namespace kv
