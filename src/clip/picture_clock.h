// When each picture of a job is wanted, and how many pictures a range gives.
//
// Picture k is wanted at start + k / rate. Each time is computed from k on its own, so no
// rounding adds up over a long range. A rate that is the video's own frame rate or a whole
// fraction of it, written as people write it (29.97 for 30000/1001, 23.976 for 24000/1001),
// is taken as that exact fraction, so that every frame (or every n-th) is wanted exactly at
// its time.
#pragma once

#include <cstdint>

#include "clip/clip_state.h"

namespace kv {

class PictureClock {
public:
    // rateNum / rateDen: the stream's frame rate (0 / x when unknown).
    PictureClock(int64_t startUs, double imagesPerSecond, int32_t rateNum = 0, int32_t rateDen = 1);
    explicit PictureClock(const ClipState& clip, double imagesPerSecond)
        : PictureClock(clip.RangeStartUs, imagesPerSecond, clip.RateNum, clip.RateDen) {}

    // A positive, finite rate: there are times to want.
    bool valid() const { return m_valid; }
    // The time picture k (0-based) is wanted at, in microseconds.
    int64_t wantedUs(int64_t k) const;
    // The pictures whose wanted time lies at or before endUs (0 for an invalid rate or an
    // end before the start). The video's own end (videoEndUs, the span of its frames) is no
    // frame's time: a range that reaches it ends at the last frame, one frameStepUs before
    // it give or take slackUs (or just before it when the step is not known).
    int32_t countTo(int64_t endUs, int64_t videoEndUs, int64_t frameStepUs = 0,
                    int64_t slackUs = 0) const;

private:
    int64_t m_startUs = 0;
    bool m_valid = false;
    // The step between pictures in microseconds: exactly m_stepNum / m_stepDen when the
    // rate was matched to the stream's, else m_stepUs.
    int64_t m_stepNum = 0, m_stepDen = 0;
    long double m_stepUs = 0;
};

// The pictures a job over the clip's range writes at this rate.
int32_t PictureCountFor(const ClipState& clip, double imagesPerSecond);

// One frame's length at the clip's own rate (its average rate; the whole-rate frame
// duration when the stream states none).
int64_t FrameStepUs(const ClipState& clip);

// The slack allowed when a frame's time is compared with a wanted time: one tick of the
// stream's time base when its time stamps are rounded to ticks much coarser than a
// microsecond but finer than half a frame (Matroska's millisecond), plus the microsecond
// of our own rounding.
int64_t TimeToleranceUs(const ClipState& clip);

} // namespace kv
