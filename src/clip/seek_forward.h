// Seeking the decoder to a time and decoding forward to the first picture at or after it,
// without drawing: shared by the preview's seek-and-show and the extraction job.
#pragma once

#include <cstdint>
#include <functional>

#include "clip/clip_state.h"
#include "media/ff_decoder.h"

namespace kv {

enum class SeekOutcome {
    AtStreamStart, // the first picture after the seek has no time stamp: it is the one to show
    ReachedTarget, // decoded forward to the first picture at or after the target (or the end)
    Interrupted,   // betweenPictures returned false
};

// The time of the decoder's current picture: its time stamp, or the play position's
// estimate when the picture has none.
int64_t CurrentPictureTime(const TFFDecoder& decoder, const ClipState& clip);

// After a picture was decoded: PlayPositionUs becomes the picture's time stamp, or moves on
// by one frame duration when the picture has none.
void FollowPicture(const TFFDecoder& decoder, ClipState& clip);

// Lets the decoder skip pictures before t that nothing refers to for the object's lifetime;
// afterwards (an exception included) every picture is decoded again.
class ScopedSkipBefore {
public:
    ScopedSkipBefore(TFFDecoder& decoder, int64_t t) : m_decoder(decoder) {
        m_decoder.setSkipBefore(t);
    }
    ~ScopedSkipBefore() { m_decoder.setSkipBefore(kNoTime); }
    ScopedSkipBefore(const ScopedSkipBefore&) = delete;
    ScopedSkipBefore& operator=(const ScopedSkipBefore&) = delete;

private:
    TFFDecoder& m_decoder;
};

// Seeks to t (microseconds; the decoder lands at or before it), sets PlayPositionUs to t and
// decodes: up to ten attempts for the first picture, then forward while the picture's time
// is below t, PlayPositionUs following each picture (FollowPicture). Pictures before t that
// no other picture needs are not decoded. betweenPictures runs after each forward-decoded
// picture (the UI lets events run there); false stops the seek.
SeekOutcome SeekDecodeForward(TFFDecoder& decoder, ClipState& clip, int64_t t,
                              const std::function<bool()>& betweenPictures);

} // namespace kv
