// The loaded video's facts and the current selection: one instance, owned by the main
// window. TotalFrames == 0 means that no video is loaded.
#pragma once

#include <cstdint>

namespace kv {

struct ClipState {
    int32_t VideoWidth = 0;
    int32_t VideoHeight = 0;
    double AspectRatio = 0.0;
    int64_t FrameRate = 0;       // whole frames per second
    int64_t DurationUs = 0;      // the video's length: the span of its pictures
    int64_t TotalFrames = 0;     // 0: no video loaded
    int64_t FrameDurationUs = 0; // DurationUs div TotalFrames
    int64_t RangeStartUs = 0;
    int64_t RangeEndUs = 0;
    int64_t PositionUs = 0;     // the preview position the progress strip shows
    int64_t PlayPositionUs = 0; // estimated time of the decoder's current picture
    double RangeSeconds = 0.0;
    int32_t OutputFrameCount = 0; // pictures a job writes
    bool AtEndPoint = false;      // the decoder stands at the end point
    // The stream's exact frame rate (RateNum / RateDen; 0 / 1 when unknown) and the tick of
    // its time stamps in microseconds, rounded up: they decide when a frame is at a time.
    int32_t RateNum = 0;
    int32_t RateDen = 1;
    // The rate every time stamp falls on (above the average in a variable-rate video).
    int32_t BaseRateNum = 0;
    int32_t BaseRateDen = 1;
    int64_t TickUs = 1;

    bool loaded() const { return TotalFrames != 0; }
};

} // namespace kv
