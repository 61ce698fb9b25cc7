// JPEG writer: libjpeg-turbo reads our BGR rows directly (no colour conversion of our
// own), or converts 4:2:0 video planes band by band and takes them as raw data (no
// RGB in between, no downsampling); the APP1 marker carries the EXIF block that names the camera as
// the program.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "output/formats/encode_support.h"
#include "output/formats/exif_block.h"
#include "output/formats/picture_encoders.h"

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

// What compress() encodes: a BGR picture, or 4:2:0 planes that are converted band by
// band into `band`.
struct JpegInput {
    const Picture* bgr = nullptr;
    const YccPicture* ycc = nullptr;
    JpegBand* band = nullptr;
    int width() const { return bgr ? bgr->width() : ycc->width; }
    int height() const { return bgr ? bgr->height() : ycc->height; }
};

// Converts the next 16 rows and hands them to the encoder as raw data.
void writeYccBand(jpeg_compress_struct* cinfo, const JpegInput& in) {
    in.band->convert(*in.ycc, static_cast<int>(cinfo->next_scanline));
    JSAMPROW luma[JpegBand::kLumaRows], cb[JpegBand::kChromaRows], cr[JpegBand::kChromaRows];
    JSAMPARRAY planes[3] = {luma, cb, cr};
    for (int i = 0; i < JpegBand::kLumaRows; ++i)
        luma[i] = in.band->luma(i);
    for (int i = 0; i < JpegBand::kChromaRows; ++i) {
        cb[i] = in.band->cb(i);
        cr[i] = in.band->cr(i);
    }
    jpeg_write_raw_data(cinfo, planes, JpegBand::kLumaRows);
}

// The only function that libjpeg may jump out of: it has trivial locals only, and the
// caller owns the compressor and the output buffer. Returns false after a library error.
bool compress(jpeg_compress_struct* cinfo, JpegError* error, const JpegInput* in, int quality,
              const std::vector<uint8_t>* exif, unsigned char** outData, unsigned long* outSize) {
    if (setjmp(error->jump)) return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, outData, outSize);
    cinfo->image_width = static_cast<JDIMENSION>(in->width());
    cinfo->image_height = static_cast<JDIMENSION>(in->height());
    cinfo->input_components = 3;
    cinfo->in_color_space = in->bgr ? JCS_EXT_BGR : JCS_YCbCr;
    jpeg_set_defaults(cinfo); // 4:2:0: luma sampled 2 x 2, chroma 1 x 1
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->raw_data_in = in->ycc ? TRUE : FALSE;
    jpeg_start_compress(cinfo, TRUE);
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif->data(), static_cast<unsigned>(exif->size()));
    while (cinfo->next_scanline < cinfo->image_height) {
        if (in->ycc) {
            writeYccBand(cinfo, *in);
        } else {
            JSAMPROW row =
                const_cast<JSAMPROW>(in->bgr->row(static_cast<int>(cinfo->next_scanline)));
            jpeg_write_scanlines(cinfo, &row, 1);
        }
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
    const JpegInput in{&bgr, nullptr, nullptr};
    if (!compress(&c.cinfo, &c.error, &in, quality, &exif, &c.data, &c.size))
        throw EncodeError(std::string("JPEG encoder: ") + c.error.message);
    return std::vector<uint8_t>(c.data, c.data + c.size);
}

std::vector<uint8_t> encodeJpeg(const YccPicture& ycc, int quality,
                                const std::string& dateTimeOriginal) {
    if (ycc.isNull() || !ycc.planes[1] || !ycc.planes[2])
        throw EncodeError("cannot encode an empty picture");
    if (ycc.width > JPEG_MAX_DIMENSION || ycc.height > JPEG_MAX_DIMENSION)
        throw EncodeError("the picture is too large for JPEG (" + std::to_string(ycc.width) +
                          " x " + std::to_string(ycc.height) + ")");
    const std::vector<uint8_t> exif = exifBlockWithDate(dateTimeOriginal);
    Compressor c;
    JpegBand band;
    const JpegInput in{nullptr, &ycc, &band};
    if (!compress(&c.cinfo, &c.error, &in, quality, &exif, &c.data, &c.size))
        throw EncodeError(std::string("JPEG encoder: ") + c.error.message);
    return std::vector<uint8_t>(c.data, c.data + c.size);
}

} // namespace kv::detail
