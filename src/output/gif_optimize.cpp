// The GIF optimisation steps. Each keeps the shown pictures exactly as they were: a pixel
// becomes transparent only where the picture below already shows its colour, and only
// transparent borders are cropped away.
#include "output/gif_optimize.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace kv {
namespace {

// Shrinks an animated GIF's frame list in memory before encoding. GifFrameOptimizer::add takes
// whole opaque pictures one at a time, compares each with the last one it was given, and appends
// only the changed box or lengthens the previous delay. finishCleanup and shareColourMaps judge
// the list as a whole, so they belong after the last add. cutPaletteToUsed works on a single frame
// and needs no other state. Colours are compared as packed RGB keys, so frames with differently
// ordered maps still match.
constexpr int kMaxDelayCs = 0xffff;

uint32_t keyOf(const PaletteEntry& c) {
    return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

// The colours of a map as keys, padded to 256 entries.
std::array<uint32_t, 256> keysOf(const std::vector<PaletteEntry>& palette) {
    std::array<uint32_t, 256> keys{};
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
        keys[i] = keyOf(palette[i]);
    return keys;
}

std::array<bool, 256> usedIndexes(const GifFrame& frame) {
    std::array<bool, 256> used{};
    for (uint8_t p : frame.pixels)
        used[p] = true;
    return used;
}

// add() indexes both pictures with the same offsets and appends its own transparent entry, so
// size, origin and opacity must hold before any pixel is read.
void requireFullOpaque(const GifStream& stream, const GifFrame& f) {
    if (f.left != 0 || f.top != 0 || f.width != stream.width || f.height != stream.height ||
        f.pixels.size() != static_cast<size_t>(f.width) * f.height || f.transparentIndex >= 0 ||
        f.usesGlobalPalette || f.palette.empty() || f.palette.size() > 256)
        throw std::invalid_argument("a GIF frame to optimise must be a whole opaque picture");
}

} // namespace

// Closes the gaps in the colour map while keeping its order: if the pixels use only indexes 2 and
// 5, these become 0 and 1, and a transparentIndex of 5 becomes 1. A transparent index that no
// pixel uses ends as -1.
void cutPaletteToUsed(GifFrame& frame) {
    const std::array<bool, 256> used = usedIndexes(frame);
    std::array<uint8_t, 256> renumber{};
    std::vector<PaletteEntry> kept;
    int newTransparent = -1;
    for (size_t i = 0; i < frame.palette.size(); ++i) {
        if (!used[i]) continue;
        renumber[i] = static_cast<uint8_t>(kept.size());
        if (static_cast<int>(i) == frame.transparentIndex)
            newTransparent = static_cast<int>(kept.size());
        kept.push_back(frame.palette[i]);
    }
    for (uint8_t& p : frame.pixels)
        p = renumber[p];
    frame.palette = std::move(kept);
    frame.transparentIndex = newTransparent;
}

void GifFrameOptimizer::add(GifStream& stream, GifFrame frame) {
    requireFullOpaque(stream, frame);
    // Without an earlier picture there is nothing to compare with, and a full map of 256 colours
    // has no free index for transparency, so such frames are stored whole.
    if (!m_hasBefore || frame.palette.size() >= 256 || stream.frames.empty()) {
        stream.frames.push_back(frame);
        // The whole picture is remembered, never the cropped frame, because the next comparison
        // needs every pixel of the screen.
        m_before = std::move(frame);
        m_hasBefore = true;
        return;
    }

    // Pixels whose colour is unchanged become the new transparent entry; the box of the
    // others is what the frame has to draw.
    const std::array<uint32_t, 256> was = keysOf(m_before.palette);
    const std::array<uint32_t, 256> now = keysOf(frame.palette);
    // The first index past the frame's colours; the check above keeps it at 255 or less, so it
    // fits a byte.
    const uint8_t transparent = static_cast<uint8_t>(frame.palette.size());
    const int w = frame.width;
    const int h = frame.height;
    std::vector<uint8_t> merged(frame.pixels.size());
    // The box starts inside out, so the first changed pixel sets all four sides and maxX stays -1
    // when nothing changed.
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        const uint8_t* a = m_before.pixels.data() + row;
        const uint8_t* b = frame.pixels.data() + row;
        uint8_t* m = merged.data() + row;
        int rowMin = w, rowMax = -1;
        for (int x = 0; x < w; ++x) {
            if (was[a[x]] == now[b[x]]) {
                m[x] = transparent;
            } else {
                m[x] = b[x];
                if (rowMin == w) rowMin = x;
                rowMax = x;
            }
        }
        if (rowMax >= 0) {
            minX = std::min(minX, rowMin);
            maxX = std::max(maxX, rowMax);
            minY = std::min(minY, y);
            maxY = y;
        }
    }

    GifFrame out;
    out.hasControlExtension = frame.hasControlExtension;
    out.delayCs = frame.delayCs;
    out.disposal = frame.disposal;
    out.hasLoopExtension = frame.hasLoopExtension;
    out.palette = frame.palette;
    // This reference is only good until the push_back below, which may move the frames.
    GifFrame& previous = stream.frames.back();
    if (maxX < 0) {
        // Nothing changed: the frame before stays up for this frame's time too.
        if (previous.delayCs + frame.delayCs <= kMaxDelayCs) {
            previous.delayCs += frame.delayCs;
            m_before = std::move(frame);
            return;
        }
        // The smallest image that can hold the delay: one transparent pixel, with a placeholder
        // colour so that its index lies inside the map.
        out.width = out.height = 1;
        out.pixels = {transparent};
        out.palette.push_back({0, 0, 0});
        out.transparentIndex = transparent;
    } else {
        out.left = minX;
        out.top = minY;
        // Both edges are inclusive: changes from x = 3 to x = 7 give a width of 5.
        out.width = maxX - minX + 1;
        out.height = maxY - minY + 1;
        out.pixels.resize(static_cast<size_t>(out.width) * out.height);
        bool anyTransparent = false;
        for (int y = 0; y < out.height; ++y) {
            const uint8_t* src = merged.data() + static_cast<size_t>(y + minY) * w + minX;
            uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width;
            std::copy(src, src + out.width, dst);
            if (!anyTransparent)
                anyTransparent = std::find(dst, dst + out.width, transparent) != dst + out.width;
        }
        // When every pixel in the box changed, the map stays one entry smaller, which can matter
        // at a power-of-two table size.
        if (anyTransparent) {
            out.palette.push_back({0, 0, 0});
            out.transparentIndex = transparent;
        }
    }
    stream.frames.push_back(std::move(out));
    m_before = std::move(frame);
}

void finishCleanup(GifStream& stream) {
    const bool single = stream.frames.size() == 1;
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        GifFrame& f = stream.frames[i];
        // Only the first frame of a real animation keeps the loop extension.
        if (i > 0 || single) f.hasLoopExtension = false;
        // A control extension goes only when it says nothing: no transparency, no disposal, and a
        // delay that is zero or has no following frame to wait for.
        if (f.hasControlExtension && f.transparentIndex < 0 && f.disposal == 0 &&
            (f.delayCs == 0 || single))
            f.hasControlExtension = false;
    }
}

// Works in two passes: the first only collects the distinct visible colours, so returning early
// leaves every frame untouched; the second renumbers the pixels to the shared map.
void shareColourMaps(GifStream& stream) {
    std::vector<PaletteEntry> global;
    std::unordered_map<uint32_t, int> globalIndex;
    bool anyTransparent = false;
    std::vector<std::array<bool, 256>> used(stream.frames.size());
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const GifFrame& f = stream.frames[i];
        if (f.usesGlobalPalette) return; // already shared
        used[i] = usedIndexes(f);
        anyTransparent = anyTransparent || f.transparentIndex >= 0;
        for (size_t c = 0; c < f.palette.size(); ++c) {
            if (!used[i][c] || static_cast<int>(c) == f.transparentIndex) continue;
            // emplace succeeds only for a new colour, so each colour's index is its position in
            // the global map and duplicates across frames share one entry.
            if (globalIndex.emplace(keyOf(f.palette[c]), static_cast<int>(global.size())).second)
                global.push_back(f.palette[c]);
        }
    }
    if (global.empty() || global.size() > 256) return;
    // A spare entry after the colours serves every frame as its transparent index.
    const int spare = anyTransparent && global.size() < 256 ? static_cast<int>(global.size()) : -1;

    for (size_t i = 0; i < stream.frames.size(); ++i) {
        GifFrame& f = stream.frames[i];
        std::array<uint8_t, 256> renumber{};
        std::array<bool, 256> globalUsed{};
        for (size_t c = 0; c < f.palette.size(); ++c) {
            if (!used[i][c] || static_cast<int>(c) == f.transparentIndex) continue;
            renumber[c] = static_cast<uint8_t>(globalIndex.at(keyOf(f.palette[c])));
            globalUsed[renumber[c]] = true;
        }
        int transparent = -1;
        if (f.transparentIndex >= 0 && used[i][f.transparentIndex]) {
            transparent = spare;
            // With all 256 entries taken by colours, a frame borrows the lowest one its own pixels
            // don't show: if it uses 0, 1 and 3, index 2 becomes its transparent index.
            for (int g = 0; transparent < 0 && g < 256; ++g)
                if (!globalUsed[g]) transparent = g;
            if (transparent < 0) continue; // no index to spare: this frame keeps its own map
            renumber[f.transparentIndex] = static_cast<uint8_t>(transparent);
        }
        for (uint8_t& p : f.pixels)
            p = renumber[p];
        f.transparentIndex = transparent;
        f.palette.clear();
        f.usesGlobalPalette = true;
    }
    // Appended last, so the entry lands exactly at the index already handed out as spare.
    if (spare >= 0) global.push_back({0, 0, 0});
    stream.globalPalette = std::move(global);
}

} // namespace kv
