// JPEG writer: libjpeg-turbo reads our BGR rows directly (no colour conversion of our
// own); the APP1 marker carries the EXIF block that names the camera as the program.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "output/encode_support.h"
#include "output/exif_block.h"
#include "output/picture_encoders.h"

namespace kv::detail {
namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// The only function that libjpeg may jump out of: it has trivial locals only, and the
// caller owns the compressor and the output buffer. Returns false after a library error.
bool compress(jpeg_compress_struct* cinfo, JpegError* error, const Picture* bgr, int quality,
              const std::vector<uint8_t>* exif, unsigned char** outData, unsigned long* outSize) {
    if (setjmp(error->jump)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, outData, outSize);
    cinfo->image_width = static_cast<JDIMENSION>(bgr->width());
    cinfo->image_height = static_cast<JDIMENSION>(bgr->height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif->data(), static_cast<unsigned>(exif->size()));
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bgr->row(static_cast<int>(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Frees the compressor and the buffer that libjpeg allocated, however compress() ended.
struct Compressor {
    jpeg_compress_struct cinfo{};
    JpegError error{};
    unsigned char* data = nullptr;
    unsigned long size = 0;
    Compressor() {
        cinfo.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = onJpegError;
    }
    ~Compressor() {
        jpeg_destroy_compress(&cinfo);
        std::free(data);
    }
};

} // namespace

std::vector<uint8_t> encodeJpeg(const Picture& bgr, int quality,
                                const std::string& dateTimeOriginal) {
    requireSize(bgr, JPEG_MAX_DIMENSION, "JPEG");
    const std::vector<uint8_t> exif = exifBlockWithDate(dateTimeOriginal);
    Compressor c;
    if (!compress(&c.cinfo, &c.error, &bgr, quality, &exif, &c.data, &c.size))
        throw EncodeError(std::string("JPEG encoder: ") + c.error.message);
    return std::vector<uint8_t>(c.data, c.data + c.size);
}

} // namespace kv::detail
