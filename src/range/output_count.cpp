/*
 * Hands the question to PictureCountFor unchanged, adding no rounding or limits.
 */
#include "range/output_count.h"

#include "clip/picture_clock.h"

namespace kv {

int32_t ShownPictureCount(const ClipState& clip, double imagesPerSecond) {
    return PictureCountFor(clip, imagesPerSecond);
}

} // namespace kv
