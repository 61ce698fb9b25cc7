// How a video's pictures are turned upright: the display matrix that phones and cameras
// store beside the stream (rotation by quarter turns, mirroring), read the way players
// read it, and the pixel operation that applies it.
#pragma once

#include "imaging/picture.h"
#include "media/ff_loader.h"

namespace kv {

// The operation that makes a stored picture upright. Transposing ones swap width and
// height.
enum class DisplayTransform {
    None,
    Clockwise,        // a quarter turn clockwise
    CounterClockwise, // a quarter turn counter-clockwise
    Transpose,        // counter-clockwise and flipped top to bottom (mirror on the diagonal)
    AntiTranspose,    // clockwise and flipped top to bottom
    HalfTurn,         // upside down
    FlipHorizontal,
    FlipVertical,
};

// The transform a stream's display matrix asks for (None without one). Quarter turns
// only; other angles are left as they are.
DisplayTransform DisplayTransformOf(const AVStream* stream);

// Whether the transform swaps width and height.
bool SwapsSides(DisplayTransform t);

// dst := src made upright by t (dst takes the new size; same depth). src and dst must be
// different pictures.
void ApplyDisplayTransform(const Picture& src, Picture& dst, DisplayTransform t);

// The width of a picture of width w shown with square pixels for a sample aspect ratio
// num:den: w x num / den rounded to an even number (at least 2), or w when the ratio is
// unknown or 1.
int SquarePixelWidth(int w, int num, int den);

} // namespace kv
