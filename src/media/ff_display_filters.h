// The filters that make a decoded picture look as a player shows it, for the transcoding
// engine's filter graph. Pictures go through the engine upright, with square pixels and in
// ordinary (SDR) range: these filters run before the input hook and before every filter of
// the options, so the hook, -vf and -s all see the shown picture and "no -s" means the
// shown size.
#pragma once

#include <cstdint>
#include <string>

#include "media/ff_loader.h"

namespace kv {

// The filters that turn a stream's pictures upright from its display matrix (null: none),
// as the ffmpeg tool does by default: a quarter turn as a transpose (mirrored when the
// matrix mirrors), a half turn as the flips the matrix holds. "" when nothing is to be
// done; angles other than quarter turns are left alone.
std::string UprightFilters(const int32_t* displayMatrix);

// Every filter a picture like frame needs before it is shown: tone mapping to SDR BT.709
// for HDR, the square-pixel scale, then UprightFilters. "" when it needs none.
std::string DisplayFilters(const AVFrame* frame, AVRational sar, const int32_t* displayMatrix);

} // namespace kv
