// The number of pictures a job writes for the clip's range at a rate: the one count that
// the Frames button, the Frames dialog and a loaded video show, so what they show is what
// Run writes.
#pragma once

#include <cstdint>

#include "clip/clip_state.h"

namespace kv {

// Pictures a job writes for clip.RangeStartUs .. clip.RangeEndUs at imagesPerSecond.
int32_t ShownPictureCount(const ClipState& clip, double imagesPerSecond);

} // namespace kv
