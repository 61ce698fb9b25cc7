// Portable pixmap, greymap and bitmap writers: the binary forms P6, P5 and P4.
#include <string>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/quantize.h"

namespace kv::detail {

std::vector<uint8_t> encodePnm(const Picture& bgr, PnmKind kind) {
    requireSize(bgr, 0x7fffffff, "a portable anymap");
    const int w = bgr.width();
    const int h = bgr.height();
    const char* magic = kind == PnmKind::Pixmap ? "P6" : kind == PnmKind::Greymap ? "P5" : "P4";
    // A bitmap header ends after the size, because P4 has no maximum value; the other two kinds
    // add 255. A 10 by 4 greymap starts "P5", "10 4", "255", each ended by a newline.
    std::string header = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) +
                         "\n" + (kind == PnmKind::Bitmap ? "" : "255\n");
    // Bitmap rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, against
    // 10 for a greymap and 30 for a pixmap.
    const size_t rowBytes = kind == PnmKind::Pixmap    ? static_cast<size_t>(w) * 3
                            : kind == PnmKind::Greymap ? static_cast<size_t>(w)
                                                       : (static_cast<size_t>(w) + 7) / 8;
    std::vector<uint8_t> out(header.begin(), header.end());
    const size_t start = out.size();
    // The zero fill matters for bitmaps: their loop only sets the bits of black pixels, so white
    // pixels and the padding at the row's end rely on being 0 already.
    out.resize(start + rowBytes * h, 0);
    if (kind == PnmKind::Bitmap) {
        // 1 is black in a bitmap; the program's black-and-white rule decides.
        const Picture bw = reduceToBlackWhite(bgr, Dither::None);
        for (int y = 0; y < h; ++y) {
            uint8_t* d = out.data() + start + rowBytes * y;
            const uint8_t* s = bw.row(y);
            // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x80 >> 2 =
            // 0x20.
            for (int x = 0; x < w; ++x)
                if (s[x] == 0) d[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        return out;
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* d = out.data() + start + rowBytes * y;
        const uint8_t* s = bgr.row(y);
        for (int x = 0; x < w; ++x, s += 3) {
            if (kind == PnmKind::Pixmap) {
                d[3 * x] = s[2];
                d[3 * x + 1] = s[1];
                d[3 * x + 2] = s[0];
            } else {
                d[x] = static_cast<uint8_t>(brightnessSum(s[2], s[1], s[0]) >> 8);
            }
        }
    }
    return out;
}

} // namespace kv::detail
