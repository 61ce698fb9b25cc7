#include "clip/picture_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kv {
namespace {

// How close a typed rate must be to a whole fraction of the stream's rate to be taken as
// it: 29.97 against 30000/1001 is 1e-6 off, 30 against it 1e-3.
constexpr long double kSameRate = 2e-4L;

int64_t roundDiv(__int128 num, int64_t den) {
    return static_cast<int64_t>((num + den / 2) / den);
}

} // namespace

PictureClock::PictureClock(int64_t startUs, double imagesPerSecond, int32_t rateNum,
                           int32_t rateDen)
    : m_startUs(startUs) {
    if (!(imagesPerSecond > 0) || !std::isfinite(imagesPerSecond)) return;
    m_valid = true;
    m_stepUs = 1000000.0L / static_cast<long double>(imagesPerSecond);
    if (rateNum > 0 && rateDen > 0) {
        const long double frameRate = static_cast<long double>(rateNum) / rateDen;
        const long double n = frameRate / static_cast<long double>(imagesPerSecond);
        const long double whole = std::nearbyint(n);
        if (whole >= 1 && whole <= 1e6L && std::fabs(n - whole) / whole < kSameRate) {
            m_stepNum = static_cast<int64_t>(whole) * rateDen * 1000000;
            m_stepDen = rateNum;
        }
    }
}

int64_t PictureClock::wantedUs(int64_t k) const {
    if (m_stepDen > 0) return m_startUs + roundDiv(static_cast<__int128>(m_stepNum) * k, m_stepDen);
    return m_startUs +
           static_cast<int64_t>(std::nearbyintl(m_stepUs * static_cast<long double>(k)));
}

int32_t PictureClock::countTo(int64_t endUs, int64_t videoEndUs, int64_t frameStepUs,
                              int64_t slackUs) const {
    if (!m_valid || endUs < m_startUs) return 0;
    const bool toVideoEnd = videoEndUs > 0 && endUs >= videoEndUs;
    bool strict = false;
    if (toVideoEnd && frameStepUs > 0 && frameStepUs <= videoEndUs) {
        endUs = videoEndUs - frameStepUs + std::max<int64_t>(slackUs, 1); // the last frame
    } else if (toVideoEnd) {
        endUs = videoEndUs;
        strict = true;
    }
    auto inside = [&](int64_t k) {
        const int64_t t = wantedUs(k);
        return strict ? t < endUs : t <= endUs;
    };
    if (!inside(0)) return 0;
    const long double guess = static_cast<long double>(endUs - m_startUs) / m_stepUs;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (guess >= static_cast<long double>(kMax)) return static_cast<int32_t>(kMax);
    int64_t last = static_cast<int64_t>(guess); // the last k inside, give or take one
    while (last > 0 && !inside(last))
        --last;
    while (last + 1 < kMax && inside(last + 1))
        ++last;
    return static_cast<int32_t>(last + 1);
}

int32_t PictureCountFor(const ClipState& clip, double imagesPerSecond) {
    // The last frame lies one frame before the video's end: a frame at the rate every time
    // stamp falls on where that is shorter (a variable rate), with the time stamps' own
    // slack (a span rounded to Matroska's milliseconds).
    int64_t step = FrameStepUs(clip);
    if (clip.BaseRateNum > 0 && clip.BaseRateDen > 0) {
        int64_t base = 1000000LL * clip.BaseRateDen / clip.BaseRateNum;
        // Frames are stamped in whole ticks: a base rate FFmpeg guessed from coarse stamps
        // (299/12 for a GIF's 40 ms delays, 40133 us) is that whole number of ticks.
        if (clip.TickUs > 1) {
            const int64_t ticks = (base + clip.TickUs / 2) / clip.TickUs * clip.TickUs;
            if (ticks > 0 && std::llabs(base - ticks) * 4 <= clip.TickUs) base = ticks;
        }
        if (base > 0 && (step <= 0 || base < step)) step = base;
    }
    return PictureClock(clip, imagesPerSecond)
        .countTo(clip.RangeEndUs, clip.DurationUs, step, TimeToleranceUs(clip));
}

int64_t FrameStepUs(const ClipState& clip) {
    if (clip.RateNum > 0 && clip.RateDen > 0)
        return static_cast<int64_t>(1000000LL * clip.RateDen / clip.RateNum);
    return clip.FrameDurationUs;
}

int64_t TimeToleranceUs(const ClipState& clip) {
    const int64_t frameUs = FrameStepUs(clip);
    const int64_t tick = clip.TickUs;
    return (tick > 1 && frameUs > 0 && tick * 2 <= frameUs ? tick : 0) + 1;
}

} // namespace kv
