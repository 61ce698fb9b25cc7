// Between the core's pictures and Qt's. A Picture holds its pixels as blue, green, red and,
// at 4 bytes per pixel, an unused fourth byte; QImage reads the same bytes as RGB32 or
// BGR888.
#pragma once

#include <QImage>

#include "imaging/picture.h"

namespace kv {

// A QImage over the picture's own pixels, no copy: valid while the picture is unchanged
// (copy() it to keep it). A null image for a picture of other than 3 or 4 bytes per pixel.
QImage imageView(const Picture& picture);

// The picture of an image's colours at 3 or 4 bytes per pixel (the fourth byte 0).
Picture pictureOf(const QImage& image, int bytesPerPixel);

} // namespace kv
