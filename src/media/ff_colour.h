// How a decoded picture's colours are to be read when it is converted to RGB: its own
// matrix and range, with the usual guess where the picture does not say.
#pragma once

#include "media/ff_api.h"

namespace kv {

// The swscale colour matrix of the picture. Pictures that do not say use BT.709 from HD
// sizes up and BT.601 below, as players do.
int swsColorspace(const AVFrame* f);

// Whether the picture uses the full 0-255 range (the "J" formats, or a stated full range).
bool fullRange(const AVFrame* f);

// The plain format swscale should read instead of a deprecated "J" format (the range is
// passed separately).
AVPixelFormat unJ(AVPixelFormat f);

} // namespace kv
