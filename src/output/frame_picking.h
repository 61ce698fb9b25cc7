// Choosing which frames become pictures, beyond "the first frame at or after each wanted
// time": the frames where scenes begin, or the sharpest frame near each wanted time. The
// extractor runs PickFrames before the job and hands the job the times it chose
// (JobSettings::pickTimesUs); the contact sheet uses FindSharpestFrame for its cells.
// Leaving out repeated pictures needs no look ahead: RepeatFilter decides picture by
// picture as the job takes them (JobSettings::keepPicture).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "clip/clip_state.h"
#include "imaging/picture.h"
#include "media/ff_decoder.h"
#include "output/scene_detect.h"
#include "output/sharpness.h"

namespace kv {

struct PickSettings {
    // Take the frames where scenes begin (the first whole picture of the range, then each
    // change), at most maxPerSecond of them a second.
    std::optional<SceneOptions> scenes;
    // Take the sharpest frame near each wanted time of imagesPerSecond (SharpestWindow).
    bool sharpest = false;
    double imagesPerSecond = 1;
    double maxPerSecond = 0; // 0: no limit
};

struct PickResult {
    std::vector<int64_t> timesUs; // the chosen frames' times, rising
    bool stopped = false;         // goOn returned false; the times are incomplete
};

// Reads the clip's range with the decoder (seeking to its start) and chooses the frames.
// goOn is asked between frames. Leaves the decoder anywhere: seek before using it again.
// Throws what the decoder throws.
PickResult PickFrames(TFFDecoder& decoder, ClipState& clip, const PickSettings& settings,
                      const std::function<bool()>& goOn);

// The frames that may stand for the wanted time `wantedUs` of pictures `stepUs` apart: those
// from half a step before it to half a step after it (the end excluded), at most a second
// either way, inside the range [rangeStartUs, rangeEndUs].
struct TimeWindow {
    int64_t fromUs = 0, toUs = 0; // [fromUs, toUs)
};
TimeWindow SharpestWindow(int64_t wantedUs, int64_t stepUs, int64_t rangeStartUs,
                          int64_t rangeEndUs);

struct SharpestFrame {
    int64_t timeUs = kNoTime; // kNoTime: the window held no frame
    Sharpness sharpness;
};

// Looks at every frame of the window (seeking to its start when the decoder's picture lies
// after it or more than a few seconds before it, else decoding forward) and returns the
// sharpest that is neither near black nor near white, or the sharpest of all when every one
// is. With `keep`, the chosen frame's picture (24 bits) is copied there. The decoder ends
// on the first frame after the window (or the stream's last). goOn is asked between frames;
// false gives the best found so far.
SharpestFrame FindSharpestFrame(TFFDecoder& decoder, ClipState& clip, TimeWindow window,
                                Picture* keep, const std::function<bool()>& goOn);

} // namespace kv
