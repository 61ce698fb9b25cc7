// giflib writes the blocks of the file; the LZW coding of the pixels is our own (coded
// twice, with and without starting the string table again when it is full, the shorter
// kept). The images and extensions of a GifStream are checked first so a bad stream never
// reaches the file.
#include "output/gif/gif_stream.h"
#include "output/gif/lzw_strings.h"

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

// The LZW data of an image (the sub-blocks, without the code size before them and the
// empty block after them). When the table is full it is kept for `keepFullFor` more codes
// and then started again from the single pixels; 0 starts it again at once, as most
// coders do, and a negative value keeps it to the end. Keeping the full table codes
// pictures whose strings keep coming back (flat areas, repeated patterns) tighter, while
// a fresh table follows a picture whose content changes down its rows; where the balance
// lies differs from picture to picture.
std::vector<uint8_t> lzwCode(const std::vector<uint8_t>& pixels, int minCodeSize, int keepFullFor) {
    constexpr int kLastCode = 4095;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    LzwStrings strings;
    CodeWriter out;
    int width = minCodeSize + 1;
    int next = endCode + 1;
    auto emit = [&](int code) {
        out.put(code, width);
        if (next >= (1 << width) && width < 12) ++width;
    };
    emit(clearCode);
    int current = -1;
    int fullCodes = 0;
    for (uint8_t pixel : pixels) {
        if (current < 0) {
            current = pixel;
            continue;
        }
        const int code = strings.find(current, pixel);
        if (code >= 0) {
            current = code;
            continue;
        }
        emit(current);
        if (next < kLastCode) {
            strings.add(current, pixel, next++);
        } else if (keepFullFor >= 0 && ++fullCodes > keepFullFor) {
            fullCodes = 0;
            emit(clearCode);
            strings.clear();
            width = minCodeSize + 1;
            next = endCode + 1;
        }
        current = pixel;
    }
    if (current >= 0) emit(current);
    emit(endCode);
    return out.finish();
}

// How long a full table is kept before it starts again, besides at once (0): each image
// is coded with every one and keeps the shortest result.
constexpr int kKeepFullTableFor[] = {64, 256, 1024, 4096, -1};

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
        std::vector<uint8_t> coded = lzwCode(f.pixels, minCodeSize, 0);
        for (const int keepFullFor : kKeepFullTableFor) {
            std::vector<uint8_t> other = lzwCode(f.pixels, minCodeSize, keepFullFor);
            if (other.size() < coded.size()) coded.swap(other);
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
