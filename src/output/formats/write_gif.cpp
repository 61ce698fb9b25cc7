// Still GIF writer: the picture reduced by the shared quantiser, written as a GIF stream
// of one image on the global colour map, without extensions.
#include <stdexcept>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/gif_stream.h"
#include "output/gif/quantize.h"

namespace kv::detail {

std::vector<uint8_t> encodeGif(const Picture& bgr) {
    requireSize(bgr, 0xffff, "GIF");
    const Picture indexed = quantizePicture(bgr, 256, Dither::FloydSteinberg);

    GifStream stream;
    stream.width = indexed.width();
    stream.height = indexed.height();
    stream.globalPalette = indexed.palette;
    GifFrame& f = stream.frames.emplace_back();
    f.width = stream.width;
    f.height = stream.height;
    f.usesGlobalPalette = true;
    f.hasControlExtension = false;
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        std::copy(indexed.row(y), indexed.row(y) + f.width,
                  f.pixels.data() + static_cast<size_t>(y) * f.width);
    try {
        return *encodeGifStream(stream, {});
    } catch (const std::runtime_error& e) {
        throw EncodeError(e.what());
    }
}

} // namespace kv::detail
