// "Best Quality" animated GIF pictures: each picture gets a palette of its own, but is
// reduced against what the pictures before it already show, so that an area that has not
// visibly changed is left as it is (transparent) instead of being drawn again with a new
// palette and a new dither pattern. Still areas then cost almost nothing, and the palette
// is spent on the areas that did change.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/picture.h"
#include "output/gif/gif_stream.h"
#include "output/gif/quantize.h"

namespace kv {

// Evens out the small flicker of still areas over a sequence of pictures (3 bytes per
// pixel, all of one size): at each place the pictures are cut into runs over which every
// channel stays within `maxSpread` levels, and every picture of a run takes the run's
// mean colour there. A run is also cut where a channel has only moved one way since the
// run's first picture and by more than `maxDrift` levels: values that go up and down are
// flicker, a steady drift (a fade, a slow change of hue) is change and must be shown as
// it happens. Camera noise and compression flicker then no longer look like change, while
// anything that moves or changes by more starts a new run at once.
void steadyStillPixels(std::vector<Picture>& pictures, int maxSpread, int maxDrift);

class BestQualityGifReducer {
public:
    // A pixel is left as shown when the screen's colour lies within this squared RGB
    // distance of the wanted colour (with dithering: the colour plus the diffused error),
    // or is no further from it than the nearest palette colour.
    static constexpr int kStillDistance = 48; // 4 levels in each channel
    // The flicker, in levels per channel, that the builder evens out over the pictures
    // before reducing them, and the drift in one direction it leaves alone
    // (steadyStillPixels()).
    static constexpr int kSteadySpread = 12;
    static constexpr int kSteadyDrift = 8;

    BestQualityGifReducer(int widthPx, int heightPx, Dither dither);

    // The next picture (1, 3 or 4 bytes per pixel, the reducer's size) as a GIF image
    // covering the whole screen, with a palette of at most 255 colours chosen for it plus,
    // when some pixels stay as shown, the transparent entry after them. `shownPixels`
    // holds, where the palette has it, the index of the colour a transparent pixel shows.
    // The first picture is reduced on its own. Throws std::invalid_argument for a picture
    // of another size, std::runtime_error when the quantiser fails.
    GifFrame next(const Picture& picture);

private:
    int m_width;
    int m_height;
    Dither m_dither;
    // What the images so far show, R, G, B per pixel; empty before the first.
    std::vector<uint8_t> m_screen;
    // The picture before, R, G, B per pixel.
    std::vector<uint8_t> m_source;
};

} // namespace kv
