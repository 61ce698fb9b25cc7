// The larger pictures of the small shared windows: the program's icon, the confirmation
// dialog's background, the About window's picture and the splash picture. Drawn with
// QPainter like the rest of the program's chrome (artwork.h), so the program ships no
// binary artwork; the splash picture is drawn once at build time into its file.
#pragma once

#include <QImage>

namespace kv::artwork {

// The program's icon at size x size pixels: a blue rounded tile with a film frame and a
// picture. Premultiplied ARGB, transparent around the tile. A size below 1 gives a null
// image.
QImage programIcon(int size);

// The confirmation dialog's 443 x 266 background: a plain dark-grey gradient, the
// program's dark look. Opaque.
QImage confirmBackground();

// The About window's 443 x 266 picture: the icon, the product name with a large major
// version number 5, a short paragraph about the maker and the maker's small logo. Opaque.
QImage aboutPicture();

// The splash picture: a card with rounded corners and a soft shadow around it, so its
// outline lives in the alpha channel. ARGB32 (not premultiplied), as it is saved to PNG.
QImage splashPicture();

} // namespace kv::artwork
