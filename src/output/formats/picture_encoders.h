// The format encoders behind WritePicture, one per file beside this header. Each takes a
// 3-byte-per-pixel BGR picture, top row first, and returns the whole file in memory;
// each throws detail::EncodeError when it cannot. The PNG, WebP and AVIF encoders, and the
// Targa and TIFF encoders at 24-bit depth, also take a 4-byte BGRA picture with
// Picture::alpha set and store its transparency. Internal to the output folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "imaging/ycc_picture.h"
#include "output/format_options.h"

namespace kv::detail {

// Colour JPEG (4:2:0, the library's defaults) at `quality` (1..100), with an EXIF block
// naming the camera make, model and software.
std::vector<uint8_t> encodeJpeg(const Picture& bgr, int quality,
                                const std::string& dateTimeOriginal = {});
// The same from a decoded 4:2:0 picture, converted to the file's colours band by band.
std::vector<uint8_t> encodeJpeg(const YccPicture& ycc, int quality,
                                const std::string& dateTimeOriginal = {});

// Windows bitmap at the chosen depth.
std::vector<uint8_t> encodeBmp(const Picture& bgr, BmpDepth depth);
// OS/2 1.x bitmap (12-byte header), 24 bits per pixel.
std::vector<uint8_t> encodeOs2Bmp(const Picture& bgr);

// GIF89a with one image and a palette of up to 256 colours chosen for the picture.
std::vector<uint8_t> encodeGif(const Picture& bgr);

// Targa; `rle` applies to the 256-colour and 24-bit depths only.
std::vector<uint8_t> encodeTarga(const Picture& bgr, TargaDepth depth, bool rle);

// TIFF with one strip-organised image.
std::vector<uint8_t> encodeTiff(const Picture& bgr, TiffDepth depth, TiffCompression compression);

// PCX version 5, 8 bits per pixel, with a 256-colour palette chosen for the picture.
std::vector<uint8_t> encodePcx(const Picture& bgr);
// Multipage PCX holding the picture as its one page.
std::vector<uint8_t> encodeDcx(const Picture& bgr);

// PNG, 8-bit RGB, not interlaced, Paeth filter on every row, zlib level 9.
std::vector<uint8_t> encodePng(const Picture& bgr);

struct IconOptions {
    int sizePx = 32;
    IconDepth depth = IconDepth::Colors256;
    bool transparent = false;
    PaletteEntry transparentColor{255, 255, 255};
};
// Windows icon with one sizePx × sizePx image, the picture squeezed to it.
std::vector<uint8_t> encodeIcon(const Picture& bgr, const IconOptions& options);

enum class PnmKind { Pixmap, Greymap, Bitmap };
// Binary portable pixmap (P6), greymap (P5) or bitmap (P4), maximum value 255.
std::vector<uint8_t> encodePnm(const Picture& bgr, PnmKind kind);

enum class Jpeg2000Container { Jp2File, CodeStream };
// Lossless JPEG 2000, as a JP2 file or a bare code stream.
std::vector<uint8_t> encodeJpeg2000(const Picture& bgr, Jpeg2000Container container);

struct WebpOptions {
    int quality = 90; // 1..100, lossy only
    bool lossless = false;
    std::string dateTimeOriginal; // the time taken, as FormatOptions::exifDateTimeOriginal
};
// WebP in the extended layout with an EXIF chunk (the one the JPEG writer puts in).
std::vector<uint8_t> encodeWebp(const Picture& bgr, const WebpOptions& options);

struct AvifOptions {
    int quality = 80; // 1..100
    int speed = kAvifDefaultSpeed;
    std::string dateTimeOriginal; // the time taken, as FormatOptions::exifDateTimeOriginal
};
// AVIF: one AV1 still picture, 8-bit 4:2:0, full range, sRGB, with the same EXIF block.
std::vector<uint8_t> encodeAvif(const Picture& bgr, const AvifOptions& options);

} // namespace kv::detail
