/*
 * Seeks the decoder, then decodes forward picture by picture until one reaches the wanted time,
 * moving the clip's play position along.
 */
#include "preview/seek.h"

namespace kv {

SeekOutcome SeekDecodeForward(TFFDecoder& decoder, ClipState& clip, int64_t t,
                              const std::function<bool()>& betweenPictures) {
    decoder.Seek(t);
    clip.PlayPositionUs = t;
    int64_t p = 0;
    bool decoded = false;
    for (int attempt = 0; attempt < 10 && !decoded; ++attempt)
        decoded = decoder.Decode(-1);
    if (decoded) {
        clip.PlayPositionUs += clip.FrameDurationUs;
        p = decoder.FPicture.PTS;
        if (p <= 0) return SeekOutcome::AtStreamStart;
    }
    while (p < t) {
        clip.PlayPositionUs += clip.FrameDurationUs;
        if (!decoder.Decode(-1)) break;
        p = decoder.FPicture.PTS;
        // Asked before the loop tests p again, so a false answer gives Interrupted even on the
        // picture that reaches t.
        if (betweenPictures && !betweenPictures()) return SeekOutcome::Interrupted;
    }
    return SeekOutcome::ReachedTarget;
}

} // namespace kv
