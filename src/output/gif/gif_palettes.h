// The fixed palettes of the animated GIF's qualities and the reduction of a picture to
// one of them. "Best Quality" has no fixed palette: each picture gets its own (see
// animated_gif.h); "Windows 256 Colors" is made by the encoder path and is not here.
#pragma once

#include <vector>

#include "imaging/picture.h"
#include "output/format_options.h"

namespace kv {

// True for the five qualities with a fixed palette: Netscape 216, GrayScale, Windows 20,
// Windows 4 GrayScale, Monochrome.
bool hasFixedGifPalette(GifQuality quality);

// The fixed palette of `quality`, in index order: the 216-colour cube (index 36·r + 6·g + b
// for the channel steps 0..5, each step worth 51), 256 greys, the 20 static colours of the
// Windows default palette, the greys 0, 128, 192, 255, and black and white. Throws
// std::invalid_argument for a quality without a fixed palette.
std::vector<PaletteEntry> fixedGifPalette(GifQuality quality);

// `picture` (3 or 4 bytes per pixel) reduced to the fixed palette of `quality`, as a 1-byte
// picture carrying that palette. The cube takes the step (v + 3) div 51 of each channel,
// the greys (77·R + 150·G + 29·B) div 256, black and white the program's brightness rule,
// the other two the nearest colour. With `dither` the error is spread by Floyd–Steinberg.
// Throws std::invalid_argument for a quality without a fixed palette.
Picture reduceToGifPalette(const Picture& picture, GifQuality quality, bool dither);

} // namespace kv
