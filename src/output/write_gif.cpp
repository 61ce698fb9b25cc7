// Still GIF writer: giflib does the LZW coding; the palette comes from the shared
// quantiser.
#include <memory>

#include <gif_lib.h>

#include "output/encode_support.h"
#include "output/picture_encoders.h"
#include "output/quantize.h"

namespace kv::detail {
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

// Closes the encoder when an error leaves the normal path.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        if (gif) EGifCloseFile(gif, nullptr);
    }
};

[[noreturn]] void fail(const char* step, int code) {
    const char* text = GifErrorString(code);
    throw EncodeError(std::string("GIF encoder: ") + step + ": " + (text ? text : "error"));
}

} // namespace

std::vector<uint8_t> encodeGif(const Picture& bgr) {
    requireSize(bgr, 0xffff, "GIF");
    const Picture indexed = quantizePicture(bgr, 256, Dither::FloydSteinberg);

    // A GIF colour table has a power-of-two size; the unused entries stay black.
    int tableSize = 2;
    while (tableSize < static_cast<int>(indexed.palette.size()))
        tableSize *= 2;
    std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(tableSize, nullptr));
    if (!map) throw EncodeError("GIF encoder: out of memory");
    for (size_t i = 0; i < indexed.palette.size(); ++i)
        map->Colors[i] = {indexed.palette[i].r, indexed.palette[i].g, indexed.palette[i].b};

    std::vector<uint8_t> out;
    int error = 0;
    GifCloser closer{EGifOpen(&out, appendToVector, &error)};
    if (!closer.gif) fail("open", error);
    EGifSetGifVersion(closer.gif, true);
    if (EGifPutScreenDesc(closer.gif, bgr.width(), bgr.height(), 8, 0, map.get()) == GIF_ERROR)
        fail("screen", closer.gif->Error);
    if (EGifPutImageDesc(closer.gif, 0, 0, bgr.width(), bgr.height(), false, nullptr) == GIF_ERROR)
        fail("image", closer.gif->Error);
    for (int y = 0; y < indexed.height(); ++y) {
        // giflib takes a non-const row but does not change it.
        auto* row = const_cast<GifPixelType*>(indexed.row(y));
        if (EGifPutLine(closer.gif, row, indexed.width()) == GIF_ERROR)
            fail("pixels", closer.gif->Error);
    }
    GifFileType* gif = closer.gif;
    closer.gif = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) fail("close", error);
    return out;
}

} // namespace kv::detail
