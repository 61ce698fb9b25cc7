// Reducing a colour picture to a palette: black and white by the program's brightness
// rule, a palette chosen for the picture (libimagequant underneath), or a fixed palette
// given by the caller; each with or without error diffusion. The still writers and the
// animated GIF share these so that a picture is reduced the same way everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/picture.h"

namespace kv {

enum class Dither {
    None,           // each pixel takes the nearest palette colour
    FloydSteinberg, // error spread to 4 neighbours (7, 3, 5, 1 / 16)
    Stucki,         // error spread to 12 neighbours over two rows (/ 42)
};

// The brightness sum 77·R + 150·G + 29·B (0..65280).
inline int brightnessSum(int r, int g, int b) {
    return 77 * r + 150 * g + 29 * b;
}
// The program's black-and-white decision: white when the brightness sum exceeds 32512.
inline bool isWhite(int r, int g, int b) {
    return brightnessSum(r, g, b) > 32512;
}

// Black (index 0) and white (index 1).
std::vector<PaletteEntry> blackWhitePalette();

// A 1-byte-per-pixel picture with the black-and-white palette. Without dithering each
// pixel follows isWhite(); with dithering the brightness error is diffused. The source
// may have 1 (palette), 3 or 4 bytes per pixel.
Picture reduceToBlackWhite(const Picture& source, Dither dither);

// A 1-byte-per-pixel picture with a palette of at most `maxColors` (2..256) colours chosen
// for this picture. Throws std::runtime_error when the quantiser fails. A picture with no
// more colours than that keeps its colours exactly.
Picture quantizePicture(const Picture& source, int maxColors, Dither dither);

// A 1-byte-per-pixel picture whose pixels are indexes of the nearest entry (plain RGB
// distance; the lowest index on a tie) of `palette` (1..256 entries), with the chosen
// error diffusion. The result's palette is `palette`.
Picture mapToPalette(const Picture& source, std::span<const PaletteEntry> palette, Dither dither);

// Chooses the palette index for a colour given as red, green, blue (0..255 each).
using ColourRule = int (*)(int r, int g, int b);

// As mapToPalette, but each pixel's index is what `rule` chooses for its colour (after the
// diffused error has been added, when dithering) instead of the nearest entry. Throws
// std::out_of_range when the rule chooses an index outside `palette`.
Picture mapByRule(const Picture& source, std::span<const PaletteEntry> palette, ColourRule rule,
                  Dither dither);

} // namespace kv
