// Windows and OS/2 bitmap writers: our own code, since only it gives exact control over
// the bit depth (1, 4, 8 or 24 bits per pixel) and the palette.
#include <algorithm>
#include <limits>
#include <string>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/quantize.h"

namespace kv::detail {
namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kCoreHeaderBytes = 12;

size_t paddedRowBytes(int width, int bitsPerPixel) {
    return ((static_cast<size_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

// Packs one row of palette indexes at 1, 4 or 8 bits per pixel, most significant first.
void packRow(const uint8_t* indexes, int width, int bitsPerPixel, uint8_t* out) {
    if (bitsPerPixel == 8) {
        std::copy(indexes, indexes + width, out);
        return;
    }
    const int perByte = 8 / bitsPerPixel;
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - bitsPerPixel * (x % perByte + 1);
        out[x / perByte] |= static_cast<uint8_t>(indexes[x] << shift);
    }
}

// Pixel rows bottom row first, each padded to four bytes.
void appendRows(std::vector<uint8_t>& out, const Picture& picture, int bitsPerPixel) {
    const size_t rowBytes = paddedRowBytes(picture.width(), bitsPerPixel);
    const size_t start = out.size();
    out.resize(start + rowBytes * picture.height(), 0);
    for (int y = picture.height() - 1, i = 0; y >= 0; --y, ++i) {
        uint8_t* dst = out.data() + start + rowBytes * i;
        if (bitsPerPixel == 24)
            std::copy(picture.row(y), picture.row(y) + picture.width() * 3, dst);
        else
            packRow(picture.row(y), picture.width(), bitsPerPixel, dst);
    }
}

// The file header and the room for the whole file; the caller adds the info header.
// kind names the bitmap in the message when it would not fit the header's 32-bit size.
std::vector<uint8_t> beginBitmapFile(size_t offset, size_t imageBytes, const char* kind) {
    if (offset + imageBytes > std::numeric_limits<uint32_t>::max())
        throw EncodeError(std::string("the picture is too large for ") + kind);
    std::vector<uint8_t> out;
    out.reserve(offset + imageBytes);
    ByteWriter w(out);
    w.u8('B');
    w.u8('M');
    w.u32le(static_cast<uint32_t>(offset + imageBytes));
    w.u32le(0);
    w.u32le(static_cast<uint32_t>(offset));
    return out;
}

std::vector<uint8_t> encodeInfoBitmap(const Picture& picture, int bitsPerPixel) {
    const bool indexed = bitsPerPixel <= 8;
    const size_t colours = indexed ? picture.palette.size() : 0;
    const size_t paletteBytes = colours * 4;
    const size_t imageBytes = paddedRowBytes(picture.width(), bitsPerPixel) * picture.height();
    const size_t offset = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
    std::vector<uint8_t> out = beginBitmapFile(offset, imageBytes, "a Windows bitmap");
    ByteWriter w(out);
    w.u32le(kInfoHeaderBytes);
    w.u32le(static_cast<uint32_t>(picture.width()));
    w.u32le(static_cast<uint32_t>(picture.height())); // positive: bottom row first
    w.u16le(1);
    w.u16le(bitsPerPixel);
    w.u32le(0); // BI_RGB
    w.u32le(static_cast<uint32_t>(imageBytes));
    w.u32le(2835); // 72 dots per inch
    w.u32le(2835);
    w.u32le(static_cast<uint32_t>(colours));
    w.u32le(0);
    for (size_t i = 0; i < colours; ++i) {
        const PaletteEntry& c = picture.palette[i];
        w.u8(c.b);
        w.u8(c.g);
        w.u8(c.r);
        w.u8(0);
    }
    appendRows(out, picture, bitsPerPixel);
    return out;
}

} // namespace

std::vector<uint8_t> encodeBmp(const Picture& bgr, BmpDepth depth) {
    requireSize(bgr, std::numeric_limits<int32_t>::max(), "a Windows bitmap");
    switch (depth) {
    case BmpDepth::BlackWhite:
        return encodeInfoBitmap(reduceToBlackWhite(bgr, Dither::None), 1);
    case BmpDepth::BlackWhiteDithered:
        return encodeInfoBitmap(reduceToBlackWhite(bgr, Dither::Stucki), 1);
    case BmpDepth::Colors16:
        return encodeInfoBitmap(quantizePicture(bgr, 16, Dither::FloydSteinberg), 4);
    case BmpDepth::Colors256:
        return encodeInfoBitmap(quantizePicture(bgr, 256, Dither::FloydSteinberg), 8);
    case BmpDepth::TrueColor24:
        break;
    }
    return encodeInfoBitmap(bgr, 24);
}

std::vector<uint8_t> encodeOs2Bmp(const Picture& bgr) {
    requireSize(bgr, 0xffff, "an OS/2 bitmap");
    const size_t imageBytes = paddedRowBytes(bgr.width(), 24) * bgr.height();
    const size_t offset = kFileHeaderBytes + kCoreHeaderBytes;
    std::vector<uint8_t> out = beginBitmapFile(offset, imageBytes, "an OS/2 bitmap");
    ByteWriter w(out);
    w.u32le(kCoreHeaderBytes);
    w.u16le(static_cast<unsigned>(bgr.width()));
    w.u16le(static_cast<unsigned>(bgr.height()));
    w.u16le(1);
    w.u16le(24);
    appendRows(out, bgr, 24);
    return out;
}

} // namespace kv::detail
