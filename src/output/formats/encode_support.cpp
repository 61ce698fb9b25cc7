// Conversions and checks shared by the picture encoders.
#include "output/formats/encode_support.h"

#include <algorithm>
#include <cstdlib>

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

bool colourComesInTwoByTwoBlocks(const Picture& bgr) {
    const int bpp = bgr.bytesPerPixel();
    if (bpp != 3 && bpp != 4) return false;
    // The colour is followed as B - G and R - G. Its changes between neighbours are summed
    // apart for pairs that start on an even and on an odd column (row): inside blocks the
    // colour does not change, so one parity's sum is close to nothing.
    auto change = [](const uint8_t* a, const uint8_t* b) {
        return std::abs((a[0] - a[1]) - (b[0] - b[1])) + std::abs((a[2] - a[1]) - (b[2] - b[1]));
    };
    int64_t across[2] = {0, 0};
    int64_t down[2] = {0, 0};
    const int w = bgr.width();
    const int h = bgr.height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bgr.row(y);
        for (int x = 0; x + 1 < w; ++x)
            across[x & 1] += change(row + x * bpp, row + (x + 1) * bpp);
        if (y + 1 < h) {
            const uint8_t* next = bgr.row(y + 1);
            int64_t sum = 0;
            for (int x = 0; x < w; ++x)
                sum += change(row + x * bpp, next + x * bpp);
            down[y & 1] += sum;
        }
    }
    // Blocks: in each direction one parity changes less than a quarter as much as the other.
    auto blocky = [](const int64_t(&sums)[2]) {
        const int64_t most = std::max(sums[0], sums[1]);
        return most > 0 && 4 * std::min(sums[0], sums[1]) < most;
    };
    return blocky(across) && blocky(down);
}

} // namespace kv::detail
