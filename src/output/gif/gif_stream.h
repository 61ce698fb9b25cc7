// An animated GIF as the list of images it holds, and its encoding (our LZW coder, giflib
// for the blocks around it). The animated GIF builder fills and optimises this list
// (gif_optimize.h); the encoder writes exactly what it says, so what a reader shows
// follows from the list alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "imaging/picture.h"

namespace kv {

// One image of the GIF with the extensions that precede it.
struct GifFrame {
    // Place and size on the logical screen, in pixels.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // width × height colour indexes, rows top first.
    std::vector<uint8_t> pixels;
    // The image's own colour map; ignored when usesGlobalPalette is set.
    std::vector<PaletteEntry> palette;
    bool usesGlobalPalette = false;
    // The index drawn as "leave the pixel below", or -1.
    int transparentIndex = -1;
    // Empty, or for every pixel the colour index that shows the same as `pixels` does on
    // the screen the frames before leave: where a pixel is transparent, the colour already
    // there. The encoder may then write either (see chooseTransparentPixels()).
    std::vector<uint8_t> shownPixels;
    // Graphic Control Extension: present or not, the delay in hundredths of a second
    // (0..65535) and the disposal method (0 = none specified).
    bool hasControlExtension = true;
    int delayCs = 0;
    int disposal = 0;
    // The NETSCAPE2.0 application extension with loop count 0 (repeat forever), written
    // before the Graphic Control Extension.
    bool hasLoopExtension = false;
};

struct GifStream {
    int width = 0;
    int height = 0;
    // The global colour map; empty when every frame has its own.
    std::vector<PaletteEntry> globalPalette;
    std::vector<GifFrame> frames;
};

// The smallest power of two from 2 to 256 that holds `entries` colours.
int gifTableSize(size_t entries);

// Encodes `stream` as a GIF89a file in memory. `onFrame` (may be empty) is called after
// each frame with the number of frames written so far; when it returns false the
// encoding stops and std::nullopt is returned. Throws std::runtime_error when the stream
// is not valid (sizes, indexes outside the colour map) or giflib fails.
std::optional<std::vector<uint8_t>>
encodeGifStream(const GifStream& stream, const std::function<bool(size_t framesDone)>& onFrame);

} // namespace kv
