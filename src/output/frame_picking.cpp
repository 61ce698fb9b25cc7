/*
 * Walks a clip's decoder forward through the range and returns the times of the frames worth
 * keeping. PickFrames hands the work to one of two passes: one feeds a signature of each frame to
 * a scene scanner and thins the changes it finds, the other searches a window around each wanted
 * time for the sharpest frame. Both share the decoder's position and the clip state, which
 * nextFrame moves on together, so windows should be visited in rising order to avoid seeking back.
 * FindSharpestFrame can also be called alone and finds its own way to its window.
 */
#include "output/frame_picking.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "clip/picture_clock.h"
#include "clip/seek_forward.h"

namespace kv {
namespace {

// Further ahead than this, seeking is cheaper than decoding every frame on the way.
constexpr int64_t kSeekAheadUs = 3'000'000;

// The decoder's picture, 24 bits.
bool takePicture(TFFDecoder& decoder, Picture& picture) {
    // The decoder is put back to 32 bits before the result is returned, so a failed copy does not
    // leave it at 24.
    decoder.setBitmapBitsPixel(24);
    const bool taken = decoder.CopyToBitmap(picture);
    decoder.setBitmapBitsPixel(32);
    return taken;
}

// The next frame; false at the end of the stream.
bool nextFrame(TFFDecoder& decoder, ClipState& clip) {
    // FollowPicture must come after each decoded frame, since the current time is worked out from
    // both the decoder and the clip.
    if (!decoder.Decode(-1)) return false;
    FollowPicture(decoder, clip);
    return true;
}

PickResult pickScenes(TFFDecoder& decoder, ClipState& clip, const PickSettings& settings,
                      const std::function<bool()>& goOn) {
    PickResult result;
    if (SeekDecodeForward(decoder, clip, clip.RangeStartUs, goOn) == SeekOutcome::Interrupted) {
        result.stopped = true;
        return result;
    }
    SceneScanner scanner(*settings.scenes, clip.FrameRate > 0 ? clip.FrameRate : 25.0);
    const int64_t endUs = clip.RangeEndUs + TimeToleranceUs(clip);
    Picture picture;
    for (bool more = decoder.FPicture.Ready; more; more = nextFrame(decoder, clip)) {
        const int64_t t = CurrentPictureTime(decoder, clip);
        if (t > endUs) break;
        if (goOn && !goOn()) {
            result.stopped = true;
            break;
        }
        if (takePicture(decoder, picture)) scanner.add(MakeFrameSignature(picture, t));
    }
    // Runs after a stop as well, so the changes found so far are still returned, marked as
    // stopped.
    scanner.finish();
    // At most maxPerSecond: a change closer than that to the last one taken is left out.
    const int64_t gapUs = settings.maxPerSecond > 0
                              ? static_cast<int64_t>(std::llround(1e6 / settings.maxPerSecond))
                              : 0;
    // The gap is measured from the last time kept, not the last one seen: at 2 per second it is
    // 500000, so of 0, 300000 and 600000 the first and third stay.
    for (const int64_t t : scanner.take())
        if (result.timesUs.empty() || t - result.timesUs.back() >= gapUs)
            result.timesUs.push_back(t);
    return result;
}

PickResult pickSharpest(TFFDecoder& decoder, ClipState& clip, const PickSettings& settings,
                        const std::function<bool()>& goOn) {
    PickResult result;
    const PictureClock clock(clip, settings.imagesPerSecond);
    const int32_t count = clock.countTo(clip.RangeEndUs, clip.DurationUs, FrameStepUs(clip));
    // The lower bound keeps a rate of zero from dividing by zero; 2 images per second give a step
    // of 500000.
    const int64_t stepUs =
        static_cast<int64_t>(std::llround(1e6 / std::max(settings.imagesPerSecond, 1e-9)));
    // Seeking here first lets an interruption be reported at once, which FindSharpestFrame's
    // result cannot show.
    if (count > 0) {
        const TimeWindow first =
            SharpestWindow(clock.wantedUs(0), stepUs, clip.RangeStartUs, clip.RangeEndUs);
        if (SeekDecodeForward(decoder, clip, first.fromUs, goOn) == SeekOutcome::Interrupted) {
            result.stopped = true;
            return result;
        }
    }
    for (int32_t k = 0; k < count; ++k) {
        const int64_t wanted = clock.wantedUs(k);
        TimeWindow window = SharpestWindow(wanted, stepUs, clip.RangeStartUs, clip.RangeEndUs);
        // The last window keeps the range's end.
        if (k + 1 == count) window.toUs = std::max(window.toUs, clip.RangeEndUs + 1);
        const SharpestFrame best = FindSharpestFrame(decoder, clip, window, nullptr, goOn);
        // Asked again because FindSharpestFrame returns its best so far without saying that it was
        // stopped; that unfinished choice is dropped.
        if (goOn && !goOn()) {
            result.stopped = true;
            break;
        }
        // A window without a frame (a pause in a variable-rate video) keeps the usual rule.
        const int64_t t = best.timeUs != kNoTime ? best.timeUs : wanted;
        // Keeps the times strictly rising, so a frame chosen twice is listed once.
        if (result.timesUs.empty() || t > result.timesUs.back()) result.timesUs.push_back(t);
    }
    return result;
}

} // namespace

TimeWindow SharpestWindow(int64_t wantedUs, int64_t stepUs, int64_t rangeStartUs,
                          int64_t rangeEndUs) {
    // A step of 500000 around 1000000 gives 750000 to 1250000; a step of ten seconds is held to
    // one second either way.
    const int64_t half = std::min<int64_t>(std::max<int64_t>(stepUs, 0) / 2, 1'000'000);
    TimeWindow w;
    w.fromUs = std::max(rangeStartUs, wantedUs - half);
    w.toUs = std::min(rangeEndUs, wantedUs + half);
    // The wanted time's own frame is always a candidate.
    if (w.toUs <= wantedUs) w.toUs = wantedUs + 1;
    return w;
}

SharpestFrame FindSharpestFrame(TFFDecoder& decoder, ClipState& clip, TimeWindow window,
                                Picture* keep, const std::function<bool()>& goOn) {
    SharpestFrame best;
    const int64_t tolerance = TimeToleranceUs(clip);
    const int64_t from = window.fromUs - tolerance;
    const bool have = decoder.FPicture.Ready;
    const int64_t now = have ? CurrentPictureTime(decoder, clip) : kNoTime;
    // With the picture at 1000000, a start at 5000000 is more than three seconds ahead and is
    // sought; one at 3500000 is reached by decoding.
    if (!have || now > window.toUs || now + kSeekAheadUs < from) {
        if (SeekDecodeForward(decoder, clip, window.fromUs, goOn) == SeekOutcome::Interrupted)
            return best;
    } else if (now < from) {
        const ScopedSkipBefore skipping(decoder, from);
        bool more = true;
        while (more && CurrentPictureTime(decoder, clip) < from)
            more = nextFrame(decoder, clip);
        if (!more) return best;
    }
    Picture picture;
    for (bool more = decoder.FPicture.Ready; more; more = nextFrame(decoder, clip)) {
        const int64_t t = CurrentPictureTime(decoder, clip);
        // Both ends are moved down by the same tolerance, so adjoining windows neither share nor
        // lose a frame. The frame that ends the loop stays current in the decoder, and the next
        // call starts with it.
        if (t >= window.toUs - tolerance) break;
        if (t >= from && takePicture(decoder, picture)) {
            const Sharpness s = MeasureSharpness(picture);
            if (best.timeUs == kNoTime || SharperPick(s, best.sharpness)) {
                best.timeUs = t;
                best.sharpness = s;
                // Swapping avoids copying the pixels; the former best lands in picture, which the
                // next takePicture overwrites.
                if (keep) std::swap(*keep, picture);
            }
        }
        if (goOn && !goOn()) break;
    }
    return best;
}

PickResult PickFrames(TFFDecoder& decoder, ClipState& clip, const PickSettings& settings,
                      const std::function<bool()>& goOn) {
    // Scenes win when both choices are set; with neither, the result is empty and the decoder is
    // not touched.
    if (settings.scenes) return pickScenes(decoder, clip, settings, goOn);
    if (settings.sharpest) return pickSharpest(decoder, clip, settings, goOn);
    return {};
}

} // namespace kv
