#include "clip/seek_forward.h"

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

    const ScopedSkipBefore skipping(decoder, t);
    while (CurrentPictureTime(decoder, clip) < t) {
        if (!decoder.Decode(-1)) break;
        FollowPicture(decoder, clip);
        if (betweenPictures && !betweenPictures()) return SeekOutcome::Interrupted;
    }
    return SeekOutcome::ReachedTarget;
}

} // namespace kv
