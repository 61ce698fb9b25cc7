// Reducing a colour picture to a palette: black and white by the program's brightness
// rule, a palette chosen for the picture (libimagequant underneath), or a fixed palette
// given by the caller; each with or without error diffusion. The still writers and the
// animated GIF share these so that a picture is reduced the same way everywhere.
#pragma once

#include <algorithm>
#include <array>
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

// A palette of at most `maxColors` (2..256) colours chosen for `source` (1, 3 or 4 bytes per
// pixel). `importance` is empty or holds one weight per pixel, rows top first (0 = the
// pixel does not matter, 255 = full weight). Throws std::runtime_error when the quantiser
// fails.
std::vector<PaletteEntry> choosePalette(const Picture& source, int maxColors,
                                        std::span<const uint8_t> importance);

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

// Nearest palette entry by squared RGB distance. Entries are kept sorted by green so that
// the search can stop once the green difference alone exceeds the best distance.
class NearestColour {
public:
    explicit NearestColour(std::span<const PaletteEntry> palette) {
        m_entries.reserve(palette.size());
        for (size_t i = 0; i < palette.size(); ++i)
            m_entries.push_back({palette[i].r, palette[i].g, palette[i].b, static_cast<int>(i)});
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.g < b.g; });
        m_cache.fill(kEmpty);
    }

    int find(int r, int g, int b) {
        const uint32_t key = (static_cast<uint32_t>(r) << 16) | (g << 8) | b;
        Slot& slot = m_cache[(key * 2654435761u) >> (32 - kCacheBits)];
        if (slot.key == key) return slot.index;
        const int index = search(r, g, b);
        slot = {key, index};
        return index;
    }

private:
    struct Entry {
        int r, g, b, index;
    };
    struct Slot {
        uint32_t key;
        int index;
    };
    static constexpr int kCacheBits = 12;
    static constexpr Slot kEmpty{0xffffffffu, 0};

    int search(int r, int g, int b) const {
        const int n = static_cast<int>(m_entries.size());
        const int start = static_cast<int>(
            std::lower_bound(m_entries.begin(), m_entries.end(), g,
                             [](const Entry& e, int value) { return e.g < value; }) -
            m_entries.begin());
        int bestDistance = 1 << 30;
        int bestIndex = 0;
        auto consider = [&](const Entry& e) {
            const int dr = e.r - r, dg = e.g - g, db = e.b - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance || (d == bestDistance && e.index < bestIndex)) {
                bestDistance = d;
                bestIndex = e.index;
            }
        };
        for (int up = start, down = start - 1; up < n || down >= 0;) {
            bool going = false;
            if (up < n) {
                const int dg = m_entries[up].g - g;
                if (dg * dg <= bestDistance) {
                    consider(m_entries[up++]);
                    going = true;
                } else {
                    up = n;
                }
            }
            if (down >= 0) {
                const int dg = g - m_entries[down].g;
                if (dg * dg <= bestDistance) {
                    consider(m_entries[down--]);
                    going = true;
                } else {
                    down = -1;
                }
            }
            if (!going) break;
        }
        return bestIndex;
    }

    std::vector<Entry> m_entries;
    std::array<Slot, 1 << kCacheBits> m_cache;
};

} // namespace kv
