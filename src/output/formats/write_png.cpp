// PNG writer: libpng with every row Paeth-filtered and zlib at level 9, written into
// memory. RGB, or RGBA for a picture with alpha.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"

namespace kv::detail {
namespace {

struct PngSink {
    std::vector<uint8_t> bytes;
    char message[256] = {};
};

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->bytes.insert(sink->bytes.end(), data, data + length);
    } catch (...) {
        stored = false;
    }
    // No exception may cross libpng; report through its own error path instead.
    if (!stored) png_error(png, "out of memory");
}

void onFlush(png_structp) {}

void onError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::strncpy(sink->message, message ? message : "error", sizeof sink->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The only function that libpng may jump out of: trivial locals only; the caller owns the
// structures. A std::vector growing inside onWrite is not on this frame, so a jump from
// there leaves nothing half-built here. Returns false after a library error.
bool writePng(png_structp png, png_infop info, PngSink* sink, const Picture* bgr) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, sink, onWrite, onFlush);
    const bool alpha = bgr->alpha && bgr->bytesPerPixel() == 4;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bgr->width()),
                 static_cast<png_uint_32>(bgr->height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < bgr->height(); ++y)
        png_write_row(png, const_cast<png_bytep>(bgr->row(y)));
    png_write_end(png, info);
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

} // namespace

std::vector<uint8_t> encodePng(const Picture& bgr) {
    requireSize(bgr, PNG_USER_WIDTH_MAX, "PNG");
    PngSink sink;
    sink.bytes.reserve(bgr.sizeBytes() / 2);
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!w.png) throw EncodeError("PNG encoder: out of memory");
    w.info = png_create_info_struct(w.png);
    if (!w.info) throw EncodeError("PNG encoder: out of memory");
    if (!writePng(w.png, w.info, &sink, &bgr))
        throw EncodeError(std::string("PNG encoder: ") + sink.message);
    return std::move(sink.bytes);
}

} // namespace kv::detail
