#include "clip/seek_forward.h"

#include "clip/picture_clock.h"

namespace kv {

int64_t CurrentPictureTime(const TFFDecoder& decoder, const ClipState& clip) {
    const int64_t pts = decoder.FPicture.PTS;
    return pts != kNoTime ? pts : clip.PlayPositionUs;
}

void FollowPicture(const TFFDecoder& decoder, ClipState& clip) {
    const int64_t pts = decoder.FPicture.PTS;
    if (pts != kNoTime)
        clip.PlayPositionUs = pts;
    else
        clip.PlayPositionUs += clip.FrameDurationUs;
}

SeekOutcome SeekDecodeForward(TFFDecoder& decoder, ClipState& clip, int64_t t,
                              const std::function<bool()>& betweenPictures) {
    decoder.Seek(t);
    clip.PlayPositionUs = t;
    bool decoded = false;
    for (int attempt = 0; attempt < 10 && !decoded; ++attempt)
        decoded = decoder.Decode(-1);
    if (!decoded) return SeekOutcome::ReachedTarget;
    FollowPicture(decoder, clip);
    // A picture without a time stamp cannot be placed: it is the one to show.
    if (decoder.FPicture.PTS == kNoTime) return SeekOutcome::AtStreamStart;

    // A picture stamped within the time stamps' precision of t is at t.
    const int64_t atOrAfter = t - TimeToleranceUs(clip);
    const ScopedSkipBefore skipping(decoder, atOrAfter);
    while (CurrentPictureTime(decoder, clip) < atOrAfter) {
        if (!decoder.Decode(-1)) break;
        FollowPicture(decoder, clip);
        if (betweenPictures && !betweenPictures()) return SeekOutcome::Interrupted;
    }
    return SeekOutcome::ReachedTarget;
}

} // namespace kv
