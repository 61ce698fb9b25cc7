// How sharp a frame is, for taking the sharpest frame near a wanted time instead of
// whatever frame the time falls on (a blurred frame of a pan, a frame of motion blur).
#pragma once

#include <cstdint>

#include "imaging/picture.h"

namespace kv {

struct Sharpness {
    double laplacianVariance = 0; // the variance of the luma's Laplacian: higher is sharper
    double meanLuma = 0;          // 0..255
    // Near black or near white (mean luma below 10 or above 245): such a frame is taken
    // only when every frame to choose from is one.
    bool extreme() const { return meanLuma < 10 || meanLuma > 245; }
};

// The sharpness of a picture (3 or 4 bytes per pixel, BGR): the variance of the 4-neighbour
// Laplacian of its luma (Y = 0.299 R + 0.587 G + 0.114 B) over the pixels that have four
// neighbours, and its mean luma. A picture narrower or lower than 3 pixels has a variance
// of 0. Throws std::invalid_argument for other pictures.
Sharpness MeasureSharpness(const Picture& bgr);

// Whether `candidate` is a better pick than `best`: any frame beats an extreme one, and
// between two frames alike in that the sharper one wins.
bool SharperPick(const Sharpness& candidate, const Sharpness& best);

} // namespace kv
