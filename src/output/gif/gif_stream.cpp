// giflib does the LZW coding and the block framing; this file only feeds it the images and
// extensions of a GifStream, checking them first so a bad stream never reaches the file.
#include "output/gif/gif_stream.h"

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

    std::vector<GifPixelType> scratch;
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const GifFrame& f = stream.frames[i];
        if (f.hasLoopExtension) putLoopExtension(gif);
        if (f.hasControlExtension) putControlExtension(gif, f);
        ColorMap local = f.usesGlobalPalette ? nullptr : makeMap(f.palette);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local.get()) ==
            GIF_ERROR)
            fail("image", gif->Error);
        // giflib masks the pixels in place; it gets a copy.
        scratch.assign(f.pixels.begin(), f.pixels.end());
        if (EGifPutLine(gif, scratch.data(), static_cast<int>(scratch.size())) == GIF_ERROR)
            fail("pixels", gif->Error);
        if (onFrame && !onFrame(i + 1)) return std::nullopt;
    }
    closer.gif = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) fail("close", error);
    return out;
}

} // namespace kv
