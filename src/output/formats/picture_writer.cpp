// Chooses the encoder for a file type, hands it the picture as 24-bit BGR (or as BGRA when
// the picture has alpha and the file keeps it), and writes the result through the safe
// replace.
#include "output/formats/picture_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <new>
#include <stdexcept>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"

namespace kv {
namespace {

// Turns a picture and a file type into file bytes in memory, and in the write functions puts those
// bytes on disk. The type comes from a PictureFormat or from a path's extension; the picture is
// then checked, passed on with its alpha or reduced to three bytes per pixel, and encoded. Encoder
// failures leave as FileWriteError, first with an empty path and then with the real one once a
// write function knows it. The target is touched only after encoding has succeeded. Decoded 4:2:0
// pictures take a shorter path straight to the JPEG encoder.
struct ExtensionType {
    std::string_view extension;
    PictureFileType type;
};

// Keys are lower case without the dot, as the lookup compares them exactly. The array size must
// equal the number of rows: a spare element would hold an empty extension and match a path ending
// in a dot.
constexpr std::array<ExtensionType, 19> kExtensions{{
    {"jpg", PictureFileType::Jpeg},  {"jpeg", PictureFileType::Jpeg},
    {"bmp", PictureFileType::Bmp},   {"gif", PictureFileType::Gif},
    {"tga", PictureFileType::Targa}, {"tif", PictureFileType::Tiff},
    {"tiff", PictureFileType::Tiff}, {"pcx", PictureFileType::Pcx},
    {"png", PictureFileType::Png},   {"ico", PictureFileType::Icon},
    {"pxm", PictureFileType::Pxm},   {"ppm", PictureFileType::Ppm},
    {"pgm", PictureFileType::Pgm},   {"pbm", PictureFileType::Pbm},
    {"jp2", PictureFileType::Jp2},   {"j2k", PictureFileType::J2k},
    {"dcx", PictureFileType::Dcx},   {"webp", PictureFileType::WebP},
    {"avif", PictureFileType::Avif},
}};

std::vector<uint8_t> encode(const Picture& bgr, PictureFileType type, const FormatOptions& o) {
    using namespace detail;
    switch (type) {
    case PictureFileType::Jpeg:
        return encodeJpeg(bgr, o.jpegQuality, o.exifDateTimeOriginal);
    case PictureFileType::Bmp:
        return encodeBmp(bgr, o.bmpDepth);
    case PictureFileType::Os2Bmp:
        return encodeOs2Bmp(bgr);
    case PictureFileType::Gif:
        return encodeGif(bgr);
    case PictureFileType::Targa:
        return encodeTarga(bgr, o.targaDepth, o.targaCompression);
    case PictureFileType::Tiff:
        return encodeTiff(bgr, o.tiffDepth, o.tiffCompression);
    case PictureFileType::Pcx:
        return encodePcx(bgr);
    case PictureFileType::Png:
        return encodePng(bgr);
    case PictureFileType::Icon:
        // The braces fill IconOptions by position, so this order must follow its fields; the WebP
        // and AVIF cases below depend on field order in the same way.
        return encodeIcon(bgr,
                          {o.iconSizePx, o.iconDepth, o.iconTransparent, o.iconTransparentColor});
    case PictureFileType::Pxm:
    case PictureFileType::Ppm:
        return encodePnm(bgr, PnmKind::Pixmap);
    case PictureFileType::Pgm:
        return encodePnm(bgr, PnmKind::Greymap);
    case PictureFileType::Pbm:
        return encodePnm(bgr, PnmKind::Bitmap);
    case PictureFileType::Jp2:
        return encodeJpeg2000(bgr, Jpeg2000Container::Jp2File);
    case PictureFileType::J2k:
        return encodeJpeg2000(bgr, Jpeg2000Container::CodeStream);
    case PictureFileType::Dcx:
        return encodeDcx(bgr);
    case PictureFileType::WebP:
        return encodeWebp(bgr, {o.webpQuality, o.webpLossless, o.exifDateTimeOriginal});
    case PictureFileType::Avif:
        return encodeAvif(bgr, {o.avifQuality, o.avifSpeed, o.exifDateTimeOriginal});
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    throw detail::EncodeError("unknown file type");
}

// Whether `type` with these options stores transparency.
bool keepsAlpha(PictureFileType type, const FormatOptions& o) {
    switch (type) {
    case PictureFileType::Png:
    case PictureFileType::WebP:
    case PictureFileType::Avif:
        return true;
    case PictureFileType::Targa:
        return o.targaDepth == TargaDepth::TrueColor24;
    case PictureFileType::Tiff:
        return o.tiffDepth == TiffDepth::TrueColor24 && o.tiffCompression != TiffCompression::Jpeg;
    default:
        return false;
    }
}

} // namespace

bool pictureFormatKeepsAlpha(PictureFormat format, const FormatOptions& options) {
    const std::optional<PictureFileType> type = pictureFileTypeFor(format);
    // A format without a file type, the animated GIF, gives false.
    return type && keepsAlpha(*type, options);
}

std::optional<PictureFileType> pictureFileTypeFor(PictureFormat format) {
    return pictureFormatInfo(format).fileType;
}

std::optional<PictureFileType> pictureFileTypeForPath(std::string_view path) {
    const size_t dot = path.find_last_of('.');
    // The dot must belong to the last path component: "shots.png/view" has a slash after its last
    // dot and gives no type, while "shots/view.PNG" goes on with "PNG".
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const ExtensionType& e : kExtensions)
        if (e.extension == extension) return e.type;
    return std::nullopt;
}

std::vector<uint8_t> encodePicture(const Picture& picture, PictureFileType type,
                                   const FormatOptions& options) {
    try {
        // With the largest int as limit, only an empty picture or an unsupported pixel size fails
        // here. This must precede asBgr24, which reads any size other than 3 or 4 as palette
        // indices.
        detail::requireSize(picture, 0x7fffffff, "a picture file");
        if (picture.alpha && picture.bytesPerPixel() == 4 && keepsAlpha(type, options))
            return encode(picture, type, options);
        // asBgr24 may return a reference to this, so it has to live until encode returns.
        Picture storage;
        return encode(detail::asBgr24(picture, storage), type, options);
    } catch (const std::bad_alloc&) {
        throw FileWriteError("", "out of memory while encoding the picture");
    } catch (const FileWriteError&) {
        // FileWriteError is itself a std::exception; without this handler the next one would wrap
        // its whole message as a new reason.
        throw;
    } catch (const std::exception& e) {
        throw FileWriteError("", e.what());
    }
}

void writePictureFile(const Picture& picture, const std::string& path, PictureFileType type,
                      const FormatOptions& options, FileSync sync) {
    std::vector<uint8_t> bytes;
    try {
        bytes = encodePicture(picture, type, options);
    } catch (const FileWriteError& e) {
        // Uses reason(), not what(), which already holds "cannot write '': ". The error number
        // stays 0, so folderRefuses() is false for an encoding failure.
        throw FileWriteError(path, e.reason());
    }
    // Stays outside the try block so that a disk error keeps its system error number, which
    // folderRefuses() needs.
    writeFileReplacing(path, bytes, sync);
}

void writeJpegFile(const YccPicture& picture, const std::string& path, const FormatOptions& options,
                   FileSync sync) {
    std::vector<uint8_t> bytes;
    try {
        bytes = detail::encodeJpeg(picture, options.jpegQuality, options.exifDateTimeOriginal);
    } catch (const std::bad_alloc&) {
        throw FileWriteError(path, "out of memory while encoding the picture");
    } catch (const std::exception& e) {
        throw FileWriteError(path, e.what());
    }
    writeFileReplacing(path, bytes, sync);
}

void WritePicture(const Picture& picture, const std::string& path, PictureFormat format,
                  const FormatOptions& options, FileSync sync) {
    const std::optional<PictureFileType> type = pictureFileTypeFor(format);
    // Thrown before any encoding, and not a FileWriteError, so a handler for write failures does
    // not catch it.
    if (!type) throw std::invalid_argument("the animated GIF is not written picture by picture");
    writePictureFile(picture, path, *type, options, sync);
}

} // namespace kv
