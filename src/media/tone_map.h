// Pictures recorded in high dynamic range (PQ or HLG transfer, usually BT.2020 primaries
// and 10 bits) brought into the ordinary 8-bit BT.709 range a player shows on an ordinary
// screen. Read as if they were ordinary pictures they look grey and washed out.
//
// The conversion follows the engine's filter chain for the same pictures (linear light
// with 1.0 = 100 cd/m2, BT.709 primaries, the Mobius curve bent to the picture's peak,
// BT.1886 display gamma), so a preview and an encoded picture of one frame look alike.
#pragma once

#include "imaging/picture.h"
#include "media/ff_api.h"

namespace kv {

// Whether the frame's transfer is an HDR one (PQ or HLG) that needs tone mapping.
bool IsHdrFrame(const AVFrame* f);

// Converts an HDR frame to SDR BT.709 (limited-to-full: an ordinary 8-bit sRGB-ish
// picture as players show it) into dst, resized to dst's size: dst arrives reset to
// (width, height, bytesPerPixel 3 or 4) by the caller and may differ in size from the
// frame (square-pixel scaling); the 4th byte of 4-byte pixels carries nothing.
// False when the frame cannot be converted (dst left black).
//
// Keeps a converter and a work buffer per calling thread between calls.
bool ToneMapFrameToBgr(const AVFrame* f, Picture& dst);

} // namespace kv
