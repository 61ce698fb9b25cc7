#include "range/output_count.h"

#include "clip/clip_facts.h"

namespace kv {

int32_t ShownPictureCount(const ClipState& clip, double imagesPerSecond) {
    // count rule: see PictureCountFor
    return OutputFrameCountFor(imagesPerSecond,
                               RangeSecondsFor(clip.RangeStartUs, clip.RangeEndUs));
}

} // namespace kv
