// TIFF writer: libtiff, writing into memory through its client I/O hooks so that the file
// itself is written by the safe replace like every other format.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/quantize.h"

namespace kv::detail {
namespace {

// A growable in-memory file for libtiff, which also reads back and seeks while writing.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // May lie beyond the end of bytes after a seek: a read there returns 0, and a write first
    // fills the gap with zeros.
    size_t position = 0;
    std::string error;
};

// Gives a short count at the end of the data: with 10 bytes stored and the position at 8, a
// request for 4 copies 2.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->position >= file->bytes.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

// Overwrites in place and grows the vector only when the write ends beyond it, so libtiff can go
// back and patch an offset in the header without cutting off what follows. No exception may pass
// through libtiff's C frames, hence the catch around the resize.
tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0) return 0;
    const size_t end = file->position + static_cast<size_t>(size);
    try {
        if (end > file->bytes.size()) file->bytes.resize(end);
    } catch (...) {
        return 0; // libtiff reports a write error
    }
    std::memcpy(file->bytes.data() + file->position, buffer, static_cast<size_t>(size));
    file->position = end;
    return size;
}

// The offset is unsigned, so a backward seek arrives as a wrapped value and the sum wraps back:
// position 100 with offset -20 gives 80. A target below zero stays a huge number and is refused by
// the limit of 2^40, leaving the position unchanged. SEEK_SET keeps the base at 0.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = file->bytes.size();
    const uint64_t target = base + offset;
    if (target > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
    file->position = static_cast<size_t>(target);
    return target;
}

// The MemoryFile belongs to encode, which still takes the bytes out after the close, so nothing is
// released here.
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}
// Returning 0 says that the file cannot be mapped, which makes libtiff use readProc.
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff's error report, kept on the file it concerns (libtiff 4.5 per-handle handlers).
int errorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Only the first message is kept, since later ones are often just consequences of it.
    if (file->error.empty()) file->error = std::string(module ? module : "TIFF") + ": " + text;
    // A nonzero result ends the reporting here; with 0 libtiff would go on to its global handlers.
    return 1;
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

uint16_t compressionTag(TiffCompression compression) {
    switch (compression) {
    case TiffCompression::Lzw:
        return COMPRESSION_LZW;
    case TiffCompression::Jpeg:
        return COMPRESSION_JPEG;
    case TiffCompression::Zip:
        return COMPRESSION_DEFLATE; // 32946
    case TiffCompression::None:
        break;
    }
    return COMPRESSION_NONE;
}

// What is stored: a bilevel, palette, grey or RGB image.
enum class Layout { Bilevel, Palette, Grey, Rgb, Rgba };

// Writes one image row by row and returns the file's bytes. The layout must fit the picture's
// pixels: Bilevel, Palette and Grey read one byte per pixel, Rgb three and Rgba four, the colours
// stored blue first.
std::vector<uint8_t> encode(const Picture& picture, Layout layout, uint16_t compression) {
    // Must be declared before tiff: locals are destroyed in reverse order, and closing the TIFF
    // while an exception unwinds can still write and report errors through this object.
    MemoryFile file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw EncodeError("TIFF encoder: out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, &file);
    std::unique_ptr<TIFF, TiffDeleter> tiff(
        TIFFClientOpenExt("memory", "w", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                          mapProc, unmapProc, options));
    // The handlers were copied into the TIFF when it was opened, so the options can go now, before
    // the check below can throw.
    TIFFOpenOptionsFree(options);
    // Prefers libtiff's own message; the given text serves only when none was recorded.
    auto fail = [&](const char* what) {
        throw EncodeError(std::string("TIFF encoder: ") +
                          (file.error.empty() ? what : file.error.c_str()));
    };
    if (!tiff) fail("cannot start");
    TIFF* t = tiff.get();

    const int w = picture.width();
    const int h = picture.height();
    const uint16_t bits = layout == Layout::Bilevel ? 1 : 8;
    const uint16_t samples = layout == Layout::Rgba ? 4 : layout == Layout::Rgb ? 3 : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    // Checked because a libtiff build may lack a codec. It also has to come before the JPEG and
    // predictor tags below, which exist only once their codec has been chosen.
    if (!TIFFSetField(t, TIFFTAG_COMPRESSION, compression)) fail("compression not available");

    const bool jpeg = compression == COMPRESSION_JPEG;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (layout == Layout::Palette) photometric = PHOTOMETRIC_PALETTE;
    if (layout == Layout::Rgb) photometric = jpeg ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
    if (layout == Layout::Rgba) {
        photometric = PHOTOMETRIC_RGB;
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA}; // opacity, not premultiplied
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    uint32_t rowsPerStrip = TIFFDefaultStripSize(t, 0);
    // The strip height is rounded up to a multiple of 16: 20 rows become (20 + 15) / 16 * 16 = 32.
    // ROWSPERSTRIP is then capped at the picture's height, so a small picture is a single strip.
    if (jpeg) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        if (layout == Layout::Rgb) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            // Lets the rows be handed over as RGB while libtiff converts them to the subsampled
            // YCbCr that is stored. Without it, libtiff would expect YCbCr data, and the scanline
            // size asked for below would differ.
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        // JPEG strips hold whole rows of 16-pixel blocks.
        rowsPerStrip = std::max<uint32_t>(16, (rowsPerStrip + 15) / 16 * 16);
    }
    // The predictor stores each sample as the difference from the pixel to its left, which LZW
    // packs better in smooth colour. Palette indexes have no such smoothness, so they go without
    // it.
    if (compression == COMPRESSION_LZW && (layout == Layout::Rgb || layout == Layout::Rgba))
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::min<uint32_t>(rowsPerStrip, h));

    std::vector<uint16_t> red, green, blue;
    // An 8-bit palette image needs all 256 entries in each channel, so unused ones stay black.
    // Entries are 16 bits wide, and the factor 257 spreads a byte over the full range: 255 becomes
    // 65535 and 128 becomes 32896.
    if (layout == Layout::Palette) {
        red.assign(256, 0);
        green.assign(256, 0);
        blue.assign(256, 0);
        for (size_t i = 0; i < picture.palette.size() && i < 256; ++i) {
            red[i] = static_cast<uint16_t>(picture.palette[i].r * 257);
            green[i] = static_cast<uint16_t>(picture.palette[i].g * 257);
            blue[i] = static_cast<uint16_t>(picture.palette[i].b * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }

    // Asked for only after all tags are set, as the size follows from width, bits, samples and
    // colour mode: a bilevel row of 10 pixels takes 2 bytes.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
    if (line.empty()) fail("bad row size");
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = picture.row(y);
        // The bilevel case only sets bits, so without this the white pixels of the row above would
        // show through.
        std::fill(line.begin(), line.end(), 0);
        switch (layout) {
        case Layout::Bilevel:
            // Palette index 1 is white, and white is 1 in a black-is-zero image.
            for (int x = 0; x < w; ++x)
                if (src[x]) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            break;
        case Layout::Palette:
            std::copy(src, src + w, line.begin());
            break;
        case Layout::Grey:
            for (int x = 0; x < w; ++x)
                line[x] = src[x] ? 255 : 0;
            break;
        case Layout::Rgb:
            for (int x = 0; x < w; ++x, src += 3) {
                line[3 * x] = src[2];
                line[3 * x + 1] = src[1];
                line[3 * x + 2] = src[0];
            }
            break;
        case Layout::Rgba:
            for (int x = 0; x < w; ++x, src += 4) {
                line[4 * x] = src[2];
                line[4 * x + 1] = src[1];
                line[4 * x + 2] = src[0];
                line[4 * x + 3] = src[3];
            }
            break;
        }
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0)
            fail("cannot write a row");
    }
    // Also flushes the last strip, so a write error can still turn up here.
    if (!TIFFWriteDirectory(t)) fail("cannot write the directory");
    // Closing may write and fail too, and TIFFClose returns nothing. So the file is closed before
    // the error text is checked and before the bytes are moved out.
    tiff.reset();
    if (!file.error.empty()) fail("");
    return std::move(file.bytes);
}

} // namespace

// The depth picks the layout, and JPEG changes that choice in each case: black and white becomes
// grey, 256 colours become RGB, and true colour loses its alpha.
std::vector<uint8_t> encodeTiff(const Picture& bgr, TiffDepth depth, TiffCompression compression) {
    requireSize(bgr, 0x7fffffff, "TIFF");
    const uint16_t tag = compressionTag(compression);
    const bool jpeg = tag == COMPRESSION_JPEG;
    switch (depth) {
    case TiffDepth::Monochrome: {
        // JPEG has no bilevel form: the black-and-white picture is stored as 8-bit grey.
        const Picture bw = reduceToBlackWhite(bgr, Dither::None);
        return encode(bw, jpeg ? Layout::Grey : Layout::Bilevel, tag);
    }
    case TiffDepth::Colors256: {
        const Picture indexed = quantizePicture(bgr, 256, Dither::FloydSteinberg);
        // A lossy code on palette indexes would scramble the colours, so with JPEG the
        // 256-colour picture is stored as RGB.
        if (jpeg) {
            Picture rgb;
            return encode(asBgr24(indexed, rgb), Layout::Rgb, tag);
        }
        return encode(indexed, Layout::Palette, tag);
    }
    case TiffDepth::TrueColor24:
        break;
    }
    if (bgr.alpha && bgr.bytesPerPixel() == 4 && !jpeg) return encode(bgr, Layout::Rgba, tag);
    // Declared here so that any pixels asBgr24 puts into it last until encode has returned.
    Picture rgb;
    return encode(asBgr24(bgr, rgb), Layout::Rgb, tag);
}

} // namespace kv::detail
