#include "clip/clip_facts.h"

#include <cmath>
#include <limits>

namespace kv {

int64_t WholeFrameRate(Rational rate) {
    if (rate.den == 0) throw ClipFactsError("frame rate denominator is 0");
    // INT32_MIN / -1 overflows 32 bits; widen that one case, it is far above 30 anyway.
    int64_t whole = (rate.num == std::numeric_limits<int32_t>::min() && rate.den == -1)
                        ? -static_cast<int64_t>(rate.num)
                        : static_cast<int64_t>(rate.num / rate.den);
    if (whole == 0) return 1;
    if (whole > 30) return 25;
    return whole;
}

int64_t TotalFramesFor(int64_t frameRate, int64_t durationUs) {
    const long double v =
        static_cast<long double>(frameRate) * (static_cast<long double>(durationUs) / 1000000.0L);
    return static_cast<int64_t>(std::nearbyintl(v));
}

int64_t FrameDurationFor(int64_t durationUs, int64_t totalFrames) {
    if (totalFrames == 0) throw ClipFactsError("the video has no frames");
    return durationUs / totalFrames;
}

double RangeSecondsFor(int64_t startUs, int64_t endUs) {
    return static_cast<double>(endUs) / 1000000.0 - static_cast<double>(startUs) / 1000000.0;
}

int32_t OutputFrameCountFor(double imagesPerSecond, double rangeSeconds) {
    const double v = std::nearbyint(imagesPerSecond * rangeSeconds);
    if (!(v >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

void FillClipFacts(TFFDecoder& decoder, ClipState& c) {
    const TFileStreamInfo file = decoder.FileStreamInfo();
    c.PositionUs = 0;
    c.RangeStartUs = 0;
    // The span of the video's pictures, from the first one's time: a file whose times
    // start late is as long as its pictures last.
    const int64_t span = decoder.VideoSpanUs();
    c.RangeEndUs = span > 0 ? span : file.Duration;
    const TVideoStreamInfo video = decoder.FirstVideoStreamInfo();
    c.RateNum = video.FrameRate.num;
    c.RateDen = video.FrameRate.den;
    c.BaseRateNum = video.BaseRate.num;
    c.BaseRateDen = video.BaseRate.den;
    c.TickUs = decoder.TimeTickUs();
    // Pictures leave the decoder upright and with square pixels: that is the video's size.
    c.VideoWidth = video.DisplayWidth;
    c.VideoHeight = video.DisplayHeight;
    c.AspectRatio = static_cast<double>(c.VideoWidth) / static_cast<double>(c.VideoHeight);
    c.DurationUs = c.RangeEndUs;
    c.FrameRate = WholeFrameRate(video.FrameRate);
    c.TotalFrames = TotalFramesFor(c.FrameRate, c.DurationUs);
    // A video shorter than half a frame at the whole rate still has its one picture.
    if (c.TotalFrames == 0 && c.DurationUs > 0) c.TotalFrames = 1;
    c.FrameDurationUs = FrameDurationFor(c.DurationUs, c.TotalFrames);
}

} // namespace kv
