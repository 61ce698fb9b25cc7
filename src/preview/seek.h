// Seeking the decoder to a time and decoding forward to the first picture at or after it,
// without drawing: shared by the preview's seek-and-show and the headless job.
#pragma once

#include <cstdint>
#include <functional>

#include "clip/clip_state.h"
#include "media/ff_decoder.h"

namespace kv {

enum class SeekOutcome {
    AtStreamStart, // the first picture after the seek has a time <= 0: it is the one to show
    ReachedTarget, // decoded forward to the first picture at or after the target (or the end)
    Interrupted,   // betweenPictures returned false
};

// Seeks to t (microseconds), sets PlayPositionUs to t and decodes: up to ten attempts for
// the first picture, then forward while the picture's time is below t, adding
// FrameDurationUs to PlayPositionUs for every picture. betweenPictures runs after each
// forward-decoded picture (the UI lets events run there); false stops the seek.
SeekOutcome SeekDecodeForward(TFFDecoder& decoder, ClipState& clip, int64_t t,
                              const std::function<bool()>& betweenPictures);

} // namespace kv
