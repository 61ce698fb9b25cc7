// giflib writes the blocks of the file; the LZW coding of the pixels is our own (coded
// with several rules for a full string table, the shortest kept). The images and
// extensions of a GifStream are checked first so a bad stream never reaches the file.
#include "output/gif/gif_stream.h"
#include "output/gif/lzw_strings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <gif_lib.h>

namespace kv {
namespace {

int appendToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        return 0; // giflib reports a write error
    }
    return length;
}

struct ColorMapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

// Closes the encoder when an error leaves the normal path.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        if (gif) EGifCloseFile(gif, nullptr);
    }
};

[[noreturn]] void fail(const char* step, int code) {
    const char* text = GifErrorString(code);
    throw std::runtime_error(std::string("GIF encoder: ") + step + ": " + (text ? text : "error"));
}

ColorMap makeMap(const std::vector<PaletteEntry>& palette) {
    if (palette.empty() || palette.size() > 256)
        throw std::runtime_error("GIF encoder: a colour map needs 1 to 256 colours");
    ColorMap map(GifMakeMapObject(gifTableSize(palette.size()), nullptr));
    if (!map) throw std::runtime_error("GIF encoder: out of memory");
    for (size_t i = 0; i < palette.size(); ++i)
        map->Colors[i] = {palette[i].r, palette[i].g, palette[i].b};
    return map;
}

void checkFrame(const GifStream& stream, const GifFrame& f) {
    if (f.width <= 0 || f.height <= 0 || f.left < 0 || f.top < 0 ||
        f.left + f.width > stream.width || f.top + f.height > stream.height)
        throw std::runtime_error("GIF encoder: an image lies outside the screen");
    if (f.pixels.size() != static_cast<size_t>(f.width) * f.height)
        throw std::runtime_error("GIF encoder: an image has the wrong number of pixels");
    const std::vector<PaletteEntry>& map = f.usesGlobalPalette ? stream.globalPalette : f.palette;
    if (map.empty()) throw std::runtime_error("GIF encoder: an image has no colour map");
    const int tableSize = gifTableSize(map.size());
    for (uint8_t p : f.pixels)
        if (p >= tableSize) throw std::runtime_error("GIF encoder: a pixel lies outside its map");
    if (f.transparentIndex >= tableSize || f.delayCs < 0 || f.delayCs > 0xffff || f.disposal < 0 ||
        f.disposal > 3)
        throw std::runtime_error("GIF encoder: an image's control values are out of range");
}

void putLoopExtension(GifFileType* gif) {
    static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kName, kName) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
        fail("loop extension", gif->Error);
}

void putControlExtension(GifFileType* gif, const GifFrame& f) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.UserInputFlag = false;
    gcb.DelayTime = f.delayCs;
    gcb.TransparentColor = f.transparentIndex >= 0 ? f.transparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType block[4];
    const size_t length = EGifGCBToExtension(&gcb, block);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block) == GIF_ERROR)
        fail("control extension", gif->Error);
}

// Packs codes of growing width, lowest bit first, into sub-blocks of up to 255 bytes, each
// led by its length.
class CodeWriter {
public:
    void put(int code, int width) {
        m_bits |= static_cast<uint32_t>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(static_cast<uint8_t>(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    std::vector<uint8_t> finish() {
        if (m_count > 0) byte(static_cast<uint8_t>(m_bits & 0xff));
        m_bits = 0;
        m_count = 0;
        return std::move(m_out);
    }

private:
    void byte(uint8_t b) {
        if (m_blockStart == m_out.size() || m_out[m_blockStart] == 255) {
            m_blockStart = m_out.size();
            m_out.push_back(0);
        }
        m_out.push_back(b);
        ++m_out[m_blockStart];
    }
    std::vector<uint8_t> m_out;
    size_t m_blockStart = 0;
    uint32_t m_bits = 0;
    int m_count = 0;
};

// The string table of an LZW coder and the string in hand. The codes go to a `put(code,
// width)` the caller gives, so the same steps write an image and count what a choice
// would cost.
class LzwState {
public:
    explicit LzwState(int minCodeSize)
        : m_clearCode(1 << minCodeSize), m_firstWidth(minCodeSize + 1) {
        restart();
    }

    int clearCode() const { return m_clearCode; }
    bool full() const { return m_next >= kLastCode; }
    int current() const { return m_current; }
    void setCurrent(int code) { m_current = code; }

    // Starts the table again from the single pixels, as a clear code tells the reader to.
    void restart() {
        m_strings.clear();
        m_width = m_firstWidth;
        m_next = m_clearCode + 2;
    }

    // Takes `pixel` into the string in hand. When the string cannot grow, its code is put
    // and the grown string added while the table has room. Returns true when a code was
    // put while the table was already full.
    template <typename Put> bool take(int pixel, Put&& put) {
        if (m_current < 0) {
            m_current = pixel;
            return false;
        }
        const int code = m_strings.find(m_current, pixel);
        if (code >= 0) {
            m_current = code;
            return false;
        }
        emit(m_current, put);
        const bool wasFull = full();
        if (!wasFull) m_strings.add(m_current, pixel, m_next++);
        m_current = pixel;
        return wasFull;
    }

    // Puts the string in hand, if any, and ends it.
    template <typename Put> void flush(Put&& put) {
        if (m_current >= 0) emit(m_current, put);
        m_current = -1;
    }

    // Puts `code` at the current width; the width grows once the next string's code no
    // longer fits it, as the reader's does.
    template <typename Put> void emit(int code, Put&& put) {
        put(code, m_width);
        if (m_next >= (1 << m_width) && m_width < 12) ++m_width;
    }

    // The bits that taking pixels [from, to) would put, the string in hand afterwards left
    // unput. Changes the table and the string in hand.
    size_t bitsFor(const std::vector<uint8_t>& pixels, size_t from, size_t to) {
        size_t bits = 0;
        const auto count = [&bits](int, int width) { bits += static_cast<size_t>(width); };
        for (size_t i = from; i < to; ++i)
            take(pixels[i], count);
        return bits;
    }

private:
    // One past the last code the table gives out: 4095 itself is left free.
    static constexpr int kLastCode = 4095;
    LzwStrings m_strings;
    const int m_clearCode;
    const int m_firstWidth;
    int m_width = 0;
    int m_next = 0;
    int m_current = -1;
};

// How a coder goes on once its table is full: the number of codes it keeps the table for
// before starting again (0: at once, as most coders do; a negative number: to the end), or
// kLookAhead.
constexpr int kLookAhead = -2;
// The look-ahead keeps a full table while it codes the next kLookAheadPixels pixels in
// fewer bits than a table started afresh at that point would, and checks again every
// kLookAheadStep pixels. A full table keeps coding well what resembles the part it was
// learnt on (rows of text coming back, repeating patterns) and badly what does not; where
// the next table starts decides much of how far it reaches (its strings follow where the
// picture's repeats fall), so a fixed rule loses on some pictures by a quarter. On a screen
// recording this saves 3-4 % over the best of the fixed rules.
constexpr size_t kLookAheadPixels = 30000;
constexpr size_t kLookAheadStep = 8000;

// The LZW data of an image (the sub-blocks, without the code size before them and the
// empty block after them).
std::vector<uint8_t> lzwCode(const std::vector<uint8_t>& pixels, int minCodeSize, int fullRule) {
    LzwState state(minCodeSize);
    CodeWriter out;
    const auto put = [&out](int code, int width) { out.put(code, width); };
    const auto clear = [&] {
        state.emit(state.clearCode(), put);
        state.restart();
    };
    state.emit(state.clearCode(), put);
    if (fullRule != kLookAhead) {
        int fullCodes = 0;
        for (const uint8_t pixel : pixels)
            if (state.take(pixel, put) && fullRule >= 0 && ++fullCodes > fullRule) {
                fullCodes = 0;
                clear();
            }
    } else {
        LzwState fresh(minCodeSize);
        const size_t count = pixels.size();
        // What keeping the full table costs is counted ahead of the coding by a scout that
        // takes the pixels with the same table: keptBits[k % ring] holds the bits it has
        // put up to pixel k, for k from the coding's place to the scout's. The table no
        // longer changes, so the coding follows the scout's steps.
        constexpr size_t ring = kLookAheadPixels + 1;
        std::vector<size_t> keptBits(ring);
        size_t scoutAt = 0;
        int scoutCurrent = -1;
        bool scouting = false;
        for (size_t i = 0; i < count;) {
            if (!state.full()) {
                state.take(pixels[i++], put);
                continue;
            }
            const size_t end = std::min(count, i + kLookAheadPixels);
            const int current = state.current();
            if (!scouting) {
                scouting = true;
                scoutAt = i;
                scoutCurrent = current;
                keptBits[i % ring] = 0;
            }
            size_t bits = keptBits[scoutAt % ring];
            const auto add = [&bits](int, int width) { bits += static_cast<size_t>(width); };
            state.setCurrent(scoutCurrent);
            for (; scoutAt < end; ++scoutAt) {
                state.take(pixels[scoutAt], add);
                keptBits[(scoutAt + 1) % ring] = bits;
            }
            scoutCurrent = state.current();
            state.setCurrent(current);
            fresh.restart();
            fresh.setCurrent(-1);
            // Starting afresh puts the string in hand and a clear code, both 12 bits wide.
            const size_t freshBits = 24 + fresh.bitsFor(pixels, i, end);
            if (freshBits < keptBits[end % ring] - keptBits[i % ring]) {
                state.flush(put);
                clear();
                scouting = false;
                continue;
            }
            for (const size_t stop = std::min(count, i + kLookAheadStep); i < stop; ++i)
                state.take(pixels[i], put);
        }
    }
    state.flush(put);
    state.emit(state.clearCode() + 1, put); // the end code
    return out.finish();
}

// The rules for a full table tried on each image; the shortest result is kept.
constexpr int kFullTableRules[] = {0, 64, 256, 1024, 4096, -1, kLookAhead};

} // namespace

int gifTableSize(size_t entries) {
    int size = 2;
    while (size < 256 && static_cast<size_t>(size) < entries)
        size *= 2;
    return size;
}

std::optional<std::vector<uint8_t>>
encodeGifStream(const GifStream& stream, const std::function<bool(size_t framesDone)>& onFrame) {
    if (stream.width <= 0 || stream.height <= 0 || stream.width > 0xffff || stream.height > 0xffff)
        throw std::runtime_error("GIF encoder: the screen size is out of range");
    for (const GifFrame& f : stream.frames)
        checkFrame(stream, f);

    std::vector<uint8_t> out;
    int error = 0;
    GifCloser closer{EGifOpen(&out, appendToVector, &error)};
    if (!closer.gif) fail("open", error);
    GifFileType* gif = closer.gif;
    EGifSetGifVersion(gif, true);
    ColorMap global = stream.globalPalette.empty() ? nullptr : makeMap(stream.globalPalette);
    if (EGifPutScreenDesc(gif, stream.width, stream.height, 8, 0, global.get()) == GIF_ERROR)
        fail("screen", gif->Error);

    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const GifFrame& f = stream.frames[i];
        if (f.hasLoopExtension) putLoopExtension(gif);
        if (f.hasControlExtension) putControlExtension(gif, f);
        ColorMap local = f.usesGlobalPalette ? nullptr : makeMap(f.palette);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local.get()) ==
            GIF_ERROR)
            fail("image", gif->Error);
        // giflib has written the code size; the coded pixels follow as they are.
        const int tableSize =
            gifTableSize(f.usesGlobalPalette ? stream.globalPalette.size() : f.palette.size());
        int minCodeSize = 2;
        while ((1 << minCodeSize) < tableSize)
            ++minCodeSize;
        std::vector<uint8_t> coded;
        for (const int rule : kFullTableRules) {
            std::vector<uint8_t> other = lzwCode(f.pixels, minCodeSize, rule);
            if (coded.empty() || other.size() < coded.size()) coded.swap(other);
        }
        for (size_t at = 0; at < coded.size(); at += coded[at] + 1u)
            if (EGifPutCodeNext(gif, coded.data() + at) == GIF_ERROR) fail("pixels", gif->Error);
        if (EGifPutCodeNext(gif, nullptr) == GIF_ERROR) fail("pixels", gif->Error);
        if (onFrame && !onFrame(i + 1)) return std::nullopt;
    }
    closer.gif = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) fail("close", error);
    return out;
}

} // namespace kv
