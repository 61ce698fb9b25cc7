// Making an animated GIF smaller without changing a single shown pixel: colour maps cut to
// the colours in use, unchanged pixels turned transparent, images cropped to what changed
// (images that change nothing dropped, their time given to the image before), the
// extensions a reader does not need removed, and one colour map shared by all images
// where the colours allow it.
#pragma once

#include "output/gif/gif_stream.h"

namespace kv {

// Drops the colour-map entries that neither a pixel of `frame` nor its shownPixels use and
// renumbers both; the remaining entries keep their order. The transparent entry is kept
// when used.
void cutPaletteToUsed(GifFrame& frame);

// Merges GIF frames into as little as possible while each is added. Every frame given to
// add() covers the whole screen, has no transparency and its own colour map; the optimiser
// compares it with the frame before (as given, before optimising) and keeps only what
// changed.
class GifFrameOptimizer {
public:
    // Adds `frame` to `stream`: pixels that show the colour the frame before showed at the
    // same place become transparent (when the colour map has an entry to spare), the frame
    // is cropped to the box of its other pixels, and a frame that changes nothing is
    // dropped with its delay added to the kept frame before (as long as the sum stays
    // within 65535 hundredths; otherwise it is kept as a 1 x 1 transparent image).
    void add(GifStream& stream, GifFrame frame);

private:
    GifFrame m_before;
    bool m_hasBefore = false;
};

// Adds `frame` to `stream` cropped to the box of its pixels that are not transparent.
// `frame` covers the whole screen and has its own colour map; `transparentIndex` (may be
// -1) marks the pixels that leave the screen as it is, and `shownPixels` (may be empty)
// what they show. A frame that draws nothing is dropped, its delay added to the frame
// before (as long as the sum stays within 65535 hundredths; otherwise it stays as a 1 x 1
// transparent image); a frame whose box holds no transparent pixel loses its transparency.
void appendChangedArea(GifStream& stream, GifFrame frame);

// The last cleanup: the loop extension stays only on the first image and only when there
// are two or more; a Graphic Control Extension without transparency and disposal is
// removed when its delay is 0 or the GIF has one image.
void finishCleanup(GifStream& stream);

// Moves the frames onto one global colour map made of the colours they use (frames of a
// fixed palette always fit), renumbering their pixels; each transparent frame takes as
// its transparent index one the frame itself does not use.
void shareColourMaps(GifStream& stream);

// For a frame that knows the colour behind its transparent pixels (shownPixels), decides
// pixel by pixel whether to write the transparent index or that colour, whichever lets
// the LZW coder extend the string it is building, so runs of either compress; what the
// frame shows stays the same. Drops the transparency when no pixel keeps it, and forgets
// shownPixels.
void chooseTransparentPixels(GifFrame& frame, int tableSize);

} // namespace kv
