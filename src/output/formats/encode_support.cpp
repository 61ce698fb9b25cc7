// Conversions and checks shared by the picture encoders.
#include "output/formats/encode_support.h"

namespace kv::detail {

const Picture& asBgr24(const Picture& picture, Picture& storage) {
    const int bpp = picture.bytesPerPixel();
    if (bpp == 3) return picture;
    const int w = picture.width();
    const int h = picture.height();
    storage.reset(w, h, 3);
    storage.palette.clear();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = picture.row(y);
        uint8_t* d = storage.row(y);
        if (bpp == 4) {
            for (int x = 0; x < w; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        } else {
            // Palette picture: an index outside the palette reads as black.
            const auto& pal = picture.palette;
            for (int x = 0; x < w; ++x, d += 3) {
                const uint8_t i = s[x];
                const PaletteEntry c = i < pal.size() ? pal[i] : PaletteEntry{};
                d[0] = c.b;
                d[1] = c.g;
                d[2] = c.r;
            }
        }
    }
    return storage;
}

void requireSize(const Picture& picture, int maxSidePx, const char* formatName) {
    if (picture.isNull()) throw EncodeError(std::string("cannot encode an empty picture"));
    if (picture.width() > maxSidePx || picture.height() > maxSidePx)
        throw EncodeError("the picture is too large for " + std::string(formatName) + " (" +
                          std::to_string(picture.width()) + " x " +
                          std::to_string(picture.height()) + ")");
    const int bpp = picture.bytesPerPixel();
    if (bpp != 1 && bpp != 3 && bpp != 4)
        throw EncodeError("unsupported pixel size of " + std::to_string(bpp) + " bytes");
}

} // namespace kv::detail
