// The GIF optimisation steps. Each keeps the shown pictures exactly as they were: a pixel
// becomes transparent only where the picture below already shows its colour, and only
// transparent borders are cropped away.
#include "output/gif/gif_optimize.h"
#include "output/gif/lzw_strings.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace kv {
namespace {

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

void requireFullOpaque(const GifStream& stream, const GifFrame& f) {
    if (f.left != 0 || f.top != 0 || f.width != stream.width || f.height != stream.height ||
        f.pixels.size() != static_cast<size_t>(f.width) * f.height || f.transparentIndex >= 0 ||
        f.usesGlobalPalette || f.palette.empty() || f.palette.size() > 256)
        throw std::invalid_argument("a GIF frame to optimise must be a whole opaque picture");
}

// The string table of a GIF LZW coder that starts the table again when it is full (as the
// file's coder does unless keeping the full table codes shorter): a string is a known code
// followed by one pixel; new strings get the next code until code 4095 would be reached,
// when the table starts again from the single pixels.
class LzwTable {
public:
    explicit LzwTable(int firstCode) : m_firstCode(firstCode) { clear(); }

    // The code of `prefix` followed by `pixel`, or -1 when that string is not known.
    int find(int prefix, int pixel) const { return m_strings.find(prefix, pixel); }
    int nextCode() const { return m_nextCode; }
    bool full() const { return m_nextCode >= kMaxCode; }
    void add(int prefix, int pixel) { m_strings.add(prefix, pixel, m_nextCode++); }
    void clear() {
        m_strings.clear();
        m_nextCode = m_firstCode;
    }

private:
    static constexpr int kMaxCode = 4095;
    int m_firstCode;
    int m_nextCode = 0;
    LzwStrings m_strings;
};

// Counts the bits that LZW coder writes for a pixel stream, pixel by pixel, so that
// a caller can look at the string being built before choosing the next pixel.
class LzwCounter {
public:
    explicit LzwCounter(int tableSize)
        : m_minWidth(bitsFor(std::max(tableSize, 4)) + 1), m_table((1 << (m_minWidth - 1)) + 2) {
        m_width = m_minWidth;
        m_bits = m_width; // the opening clear code
    }
    // The code of the current string followed by `pixel`, or -1 when unknown.
    int extend(int pixel) const { return m_current < 0 ? pixel : m_table.find(m_current, pixel); }
    // The code of string `code` followed by `pixel`, or -1 when unknown.
    int extend(int pixel, int code) const { return m_table.find(code, pixel); }
    int current() const { return m_current; }
    bool knows(int code, int pixel) const { return m_table.find(code, pixel) >= 0; }
    void push(int pixel) {
        if (m_current < 0) {
            m_current = pixel;
            return;
        }
        const int code = m_table.find(m_current, pixel);
        if (code >= 0) {
            m_current = code;
            return;
        }
        emit();
        if (m_table.full()) {
            emit(); // the clear code
            m_table.clear();
            m_width = m_minWidth;
        } else {
            m_table.add(m_current, pixel);
        }
        m_current = pixel;
    }
    // The bits of the whole stream with its last string and the end code.
    uint64_t finish() {
        if (m_current >= 0) emit();
        emit();
        m_current = -1;
        return m_bits;
    }

private:
    static int bitsFor(int tableSize) {
        int bits = 0;
        while ((1 << bits) < tableSize)
            ++bits;
        return bits;
    }
    void emit() {
        m_bits += m_width;
        if (m_table.nextCode() >= (1 << m_width) && m_width < 12) ++m_width;
    }

    int m_minWidth;
    LzwTable m_table;
    int m_width = 0;
    uint64_t m_bits = 0;
    int m_current = -1;
};

enum class NewString { Transparent, Colour };

// Writes into `out` one choice per pixel between `pixels` and `shown` (which differ only
// where the pixel is transparent). At each such pixel the choice is the one after which
// the coder's string runs on longest (looking ahead through the known strings); on a tie
// `onTie` decides. Returns the coded size in bits.
uint64_t chooseGreedily(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& shown,
                        int tableSize, NewString onTie, std::vector<uint8_t>& out) {
    const size_t n = pixels.size();
    out.resize(n);
    LzwCounter lzw(tableSize);
    // How many pixels from i on the string `code` can still take, counting a few dozen at
    // most: enough to tell two strings apart, cheap in long runs of one colour.
    constexpr size_t kLookAhead = 48;
    auto runsOn = [&](int code, size_t i) {
        size_t length = 0;
        for (const size_t end = std::min(n, i + kLookAhead); i < end; ++i, ++length) {
            int next = lzw.knows(code, pixels[i]) ? lzw.extend(pixels[i], code) : -1;
            if (next < 0 && shown[i] != pixels[i] && lzw.knows(code, shown[i]))
                next = lzw.extend(shown[i], code);
            if (next < 0) break;
            code = next;
        }
        return length;
    };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = pixels[i];
        const uint8_t b = shown[i];
        uint8_t chosen = a;
        if (a != b) {
            int codeA = lzw.extend(a);
            int codeB = lzw.extend(b);
            if ((codeA < 0) != (codeB < 0)) {
                // Only one of them continues the string.
                chosen = codeA >= 0 ? a : b;
                out[i] = chosen;
                lzw.push(chosen);
                continue;
            }
            if (codeA < 0 && codeB < 0) {
                // The string ends before this pixel: a new one starts with it.
                codeA = a;
                codeB = b;
            }
            const size_t lengthA = codeA >= 0 ? runsOn(codeA, i + 1) + 1 : 0;
            const size_t lengthB = codeB >= 0 ? runsOn(codeB, i + 1) + 1 : 0;
            if (lengthA != lengthB)
                chosen = lengthA > lengthB ? a : b;
            else
                chosen = onTie == NewString::Transparent ? a : b;
        }
        out[i] = chosen;
        lzw.push(chosen);
    }
    return lzw.finish();
}

uint64_t codedBits(const std::vector<uint8_t>& pixels, int tableSize) {
    LzwCounter lzw(tableSize);
    for (uint8_t p : pixels)
        lzw.push(p);
    return lzw.finish();
}

} // namespace

void chooseTransparentPixels(GifFrame& frame, int tableSize) {
    if (frame.shownPixels.size() != frame.pixels.size() || frame.transparentIndex < 0 ||
        frame.pixels.empty()) {
        frame.shownPixels.clear();
        return;
    }
    const uint8_t transparent = static_cast<uint8_t>(frame.transparentIndex);
    // Candidates, smallest coded size wins: every unchanged pixel transparent, every one
    // in its colour, and the two greedy mixes.
    std::vector<uint8_t> best = frame.pixels;
    uint64_t bestBits = codedBits(best, tableSize);
    auto consider = [&](std::vector<uint8_t>& candidate, uint64_t bits) {
        if (bits < bestBits) {
            bestBits = bits;
            best.swap(candidate);
        }
    };
    std::vector<uint8_t> candidate = frame.shownPixels;
    consider(candidate, codedBits(candidate, tableSize));
    for (NewString onNew : {NewString::Transparent, NewString::Colour}) {
        const uint64_t bits =
            chooseGreedily(frame.pixels, frame.shownPixels, tableSize, onNew, candidate);
        consider(candidate, bits);
    }
    frame.pixels.swap(best);
    frame.shownPixels.clear();
    frame.shownPixels.shrink_to_fit();
    if (std::find(frame.pixels.begin(), frame.pixels.end(), transparent) == frame.pixels.end()) {
        frame.transparentIndex = -1;
        if (!frame.usesGlobalPalette &&
            frame.palette.size() == static_cast<size_t>(transparent) + 1)
            frame.palette.pop_back();
    }
}

void cutPaletteToUsed(GifFrame& frame) {
    std::array<bool, 256> used = usedIndexes(frame);
    for (uint8_t p : frame.shownPixels)
        used[p] = true;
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
    for (uint8_t& p : frame.shownPixels)
        p = renumber[p];
    frame.palette = std::move(kept);
    frame.transparentIndex = newTransparent;
}

void GifFrameOptimizer::add(GifStream& stream, GifFrame frame) {
    requireFullOpaque(stream, frame);
    if (!m_hasBefore || frame.palette.size() >= 256 || stream.frames.empty()) {
        stream.frames.push_back(frame);
        m_before = std::move(frame);
        m_hasBefore = true;
        return;
    }

    // Pixels whose colour is unchanged become the new transparent entry.
    const std::array<uint32_t, 256> was = keysOf(m_before.palette);
    const std::array<uint32_t, 256> now = keysOf(frame.palette);
    const uint8_t transparent = static_cast<uint8_t>(frame.palette.size());
    const int w = frame.width;
    const int h = frame.height;
    std::vector<uint8_t> merged(frame.pixels.size());
    for (size_t i = 0; i < merged.size(); ++i)
        merged[i] = was[m_before.pixels[i]] == now[frame.pixels[i]] ? transparent : frame.pixels[i];

    GifFrame changes;
    changes.width = w;
    changes.height = h;
    changes.pixels = std::move(merged);
    changes.palette = frame.palette;
    changes.palette.push_back({0, 0, 0});
    changes.transparentIndex = transparent;
    changes.shownPixels = frame.pixels;
    changes.hasControlExtension = frame.hasControlExtension;
    changes.delayCs = frame.delayCs;
    changes.disposal = frame.disposal;
    changes.hasLoopExtension = frame.hasLoopExtension;
    appendChangedArea(stream, std::move(changes));
    m_before = std::move(frame);
}

void appendChangedArea(GifStream& stream, GifFrame frame) {
    const int w = frame.width;
    const int h = frame.height;
    if (frame.left != 0 || frame.top != 0 || w != stream.width || h != stream.height ||
        frame.pixels.size() != static_cast<size_t>(w) * h ||
        (!frame.shownPixels.empty() && frame.shownPixels.size() != frame.pixels.size()))
        throw std::invalid_argument("a GIF frame to crop must cover the whole screen");
    const int transparent = frame.transparentIndex;
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * w;
        int x = 0;
        while (x < w && row[x] == transparent)
            ++x;
        if (x == w) continue;
        int last = w - 1;
        while (row[last] == transparent)
            --last;
        minX = std::min(minX, x);
        maxX = std::max(maxX, last);
        minY = std::min(minY, y);
        maxY = y;
    }

    if (maxX < 0 && !stream.frames.empty()) {
        // Nothing changed: the frame before stays up for this frame's time too.
        GifFrame& previous = stream.frames.back();
        if (previous.delayCs + frame.delayCs <= kMaxDelayCs) {
            previous.delayCs += frame.delayCs;
            return;
        }
        frame.width = frame.height = 1;
        frame.pixels = {static_cast<uint8_t>(transparent)};
        frame.shownPixels.clear();
        stream.frames.push_back(std::move(frame));
        return;
    }
    if (maxX < 0) minX = minY = maxX = maxY = 0;

    GifFrame out;
    out.hasControlExtension = frame.hasControlExtension;
    out.delayCs = frame.delayCs;
    out.disposal = frame.disposal;
    out.hasLoopExtension = frame.hasLoopExtension;
    out.palette = std::move(frame.palette);
    out.left = minX;
    out.top = minY;
    out.width = maxX - minX + 1;
    out.height = maxY - minY + 1;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    bool anyTransparent = false;
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* src = frame.pixels.data() + static_cast<size_t>(y + minY) * w + minX;
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width;
        std::copy(src, src + out.width, dst);
        if (!anyTransparent && transparent >= 0)
            anyTransparent = std::find(dst, dst + out.width, transparent) != dst + out.width;
    }
    if (anyTransparent) {
        out.transparentIndex = transparent;
        if (!frame.shownPixels.empty()) {
            out.shownPixels.resize(out.pixels.size());
            for (int y = 0; y < out.height; ++y) {
                const uint8_t* src =
                    frame.shownPixels.data() + static_cast<size_t>(y + minY) * w + minX;
                std::copy(src, src + out.width,
                          out.shownPixels.data() + static_cast<size_t>(y) * out.width);
            }
        }
    } else if (transparent >= 0 && transparent + 1 == static_cast<int>(out.palette.size())) {
        out.palette.pop_back(); // the entry kept free for transparency is not needed
    }
    stream.frames.push_back(std::move(out));
}

void finishCleanup(GifStream& stream) {
    const bool single = stream.frames.size() == 1;
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        GifFrame& f = stream.frames[i];
        if (i > 0 || single) f.hasLoopExtension = false;
        if (f.hasControlExtension && f.transparentIndex < 0 && f.disposal == 0 &&
            (f.delayCs == 0 || single))
            f.hasControlExtension = false;
    }
}

void shareColourMaps(GifStream& stream) {
    std::vector<PaletteEntry> global;
    std::unordered_map<uint32_t, int> globalIndex;
    bool anyTransparent = false;
    std::vector<std::array<bool, 256>> used(stream.frames.size());
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const GifFrame& f = stream.frames[i];
        if (f.usesGlobalPalette) return; // already shared
        used[i] = usedIndexes(f);
        for (uint8_t p : f.shownPixels)
            used[i][p] = true;
        anyTransparent = anyTransparent || f.transparentIndex >= 0;
        for (size_t c = 0; c < f.palette.size(); ++c) {
            if (!used[i][c] || static_cast<int>(c) == f.transparentIndex) continue;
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
            for (int g = 0; transparent < 0 && g < 256; ++g)
                if (!globalUsed[g]) transparent = g;
            if (transparent < 0) continue; // no index to spare: this frame keeps its own map
            renumber[f.transparentIndex] = static_cast<uint8_t>(transparent);
        }
        for (uint8_t& p : f.pixels)
            p = renumber[p];
        for (uint8_t& p : f.shownPixels)
            p = renumber[p];
        f.transparentIndex = transparent;
        f.palette.clear();
        f.usesGlobalPalette = true;
    }
    if (spare >= 0) global.push_back({0, 0, 0});
    stream.globalPalette = std::move(global);
}

} // namespace kv
