// WebP writer: libwebp encodes the picture (lossy VP8 or lossless VP8L), and its mux
// library wraps the bitstream in the extended layout with the EXIF chunk.
#include <algorithm>
#include <string>

#include <webp/encode.h>
#include <webp/mux.h>

#include "output/formats/encode_support.h"
#include "output/formats/exif_block.h"
#include "output/formats/picture_encoders.h"

namespace kv::detail {
namespace {

// libwebp's lossless preset 6: method 4, effort 75, as its own tools use by default.
constexpr int kLosslessLevel = 6;

// Lossy settings, chosen on pictures taken from video against JPEG quality 90 by their PSNR
// and SSIM per byte (bench/lossy_bench.sh); the quality itself is passed on as given.
// The slowest method searches the modes and coefficients hardest: about 2 % fewer bytes for
// the same picture.
constexpr int kLossyMethod = 6;
// Full spatial noise shaping: busy areas, where the eye (and SSIM) miss a coarser step, give
// bits to flat ones.
constexpr int kLossyNoiseShaping = 100;

const char* encodingErrorText(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the picture's size is not possible in WebP";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "the picture is too detailed for one WebP partition";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the file would be larger than 4 GB";
    default:
        return "the encoder failed";
    }
}

// Frees what libwebp allocated, however the encoding ends.
struct Encoding {
    WebPPicture picture{};
    WebPMemoryWriter writer{};
    WebPMux* mux = nullptr;
    WebPData assembled{};
    Encoding() {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
        WebPDataInit(&assembled);
    }
    ~Encoding() {
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
        WebPMemoryWriterClear(&writer);
        WebPPictureFree(&picture);
    }
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
};

} // namespace

std::vector<uint8_t> encodeWebp(const Picture& bgr, const WebpOptions& options) {
    requireSize(bgr, WEBP_MAX_DIMENSION, "WebP");
    const std::vector<uint8_t> exifApp1 = exifBlockWithDate(options.dateTimeOriginal);
    const std::span<const uint8_t> exif = exifTiffPart(exifApp1);

    WebPConfig config;
    if (!WebPConfigInit(&config)) throw EncodeError("WebP encoder: library version mismatch");
    if (options.lossless) {
        if (!WebPConfigLosslessPreset(&config, kLosslessLevel))
            throw EncodeError("WebP encoder: invalid lossless preset");
    } else {
        config.quality = static_cast<float>(std::clamp(options.quality, 1, 100));
        config.method = kLossyMethod;
        config.sns_strength = kLossyNoiseShaping;
        // The deblocking strength is chosen per picture from what it does to the picture.
        config.autofilter = 1;
        // A picture taken from video carries its colour in 2 x 2 blocks, which averaging
        // keeps badly once the decoder's smooth upsampling spreads it. For such a picture the
        // chroma is halved by an iterative fit that picks the half-size colour coming back
        // closest (0.4-1.1 dB more on natural footage). Colour that changes at every pixel
        // (grain drawn in RGB) the fit would push into the luma, for far more bytes; there
        // each block is averaged.
        config.use_sharp_yuv = colourComesInTwoByTwoBlocks(bgr) ? 1 : 0;
    }
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) throw EncodeError("WebP encoder: invalid configuration");

    Encoding e;
    e.picture.width = bgr.width();
    e.picture.height = bgr.height();
    // Imported as ARGB: lossless works on it, and lossy converts it to YUV 4:2:0 in the
    // encoder, where the sharp conversion is done.
    e.picture.use_argb = 1;
    e.picture.writer = WebPMemoryWrite;
    e.picture.custom_ptr = &e.writer;
    const bool alpha = bgr.alpha && bgr.bytesPerPixel() == 4;
    const int imported =
        alpha ? WebPPictureImportBGRA(&e.picture, bgr.data(), static_cast<int>(bgr.stride()))
              : WebPPictureImportBGR(&e.picture, bgr.data(), static_cast<int>(bgr.stride()));
    if (!imported) throw EncodeError("WebP encoder: out of memory");
    if (!WebPEncode(&config, &e.picture))
        throw EncodeError(std::string("WebP encoder: ") + encodingErrorText(e.picture.error_code));

    e.mux = WebPMuxNew();
    if (!e.mux) throw EncodeError("WebP encoder: out of memory");
    const WebPData image{e.writer.mem, e.writer.size};
    const WebPData exifChunk{exif.data(), exif.size()};
    if (WebPMuxSetImage(e.mux, &image, 0) != WEBP_MUX_OK ||
        WebPMuxSetChunk(e.mux, "EXIF", &exifChunk, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(e.mux, &e.assembled) != WEBP_MUX_OK)
        throw EncodeError("WebP encoder: cannot assemble the file");
    return std::vector<uint8_t>(e.assembled.bytes, e.assembled.bytes + e.assembled.size);
}

} // namespace kv::detail
