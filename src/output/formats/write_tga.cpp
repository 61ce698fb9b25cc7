// Targa writer: our own code for exact control of the image type (colour-mapped or true
// colour, plain or run-length encoded) and the colour map.
#include <algorithm>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/quantize.h"

namespace kv::detail {
namespace {

enum ImageType : uint8_t {
    kColourMapped = 1,
    kTrueColour = 2,
    kColourMappedRle = 9,
    kTrueColourRle = 10,
};

// Run-length packets for one row of `count` pixels of `pixelBytes` each. Packets never
// cross a row, as the format's second version asks.
void appendRleRow(std::vector<uint8_t>& out, const uint8_t* row, int count, int pixelBytes) {
    auto same = [&](int a, int b) {
        return std::equal(row + a * pixelBytes, row + (a + 1) * pixelBytes, row + b * pixelBytes);
    };
    int x = 0;
    while (x < count) {
        int run = 1;
        while (x + run < count && run < 128 && same(x, x + run))
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), row + x * pixelBytes, row + (x + 1) * pixelBytes);
            x += run;
            continue;
        }
        // Raw packet: up to the next pair of equal pixels.
        int raw = 1;
        while (x + raw < count && raw < 128 && !(x + raw + 1 < count && same(x + raw, x + raw + 1)))
            ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        out.insert(out.end(), row + x * pixelBytes, row + (x + raw) * pixelBytes);
        x += raw;
    }
}

std::vector<uint8_t> encode(const Picture& picture, bool rle) {
    const bool mapped = picture.bytesPerPixel() == 1;
    // True colour with alpha: 32 bits, the fourth byte the pixel's opacity.
    const bool alpha = !mapped && picture.alpha && picture.bytesPerPixel() == 4;
    const int pixelBytes = mapped ? 1 : (alpha ? 4 : 3);
    const size_t colours = mapped ? picture.palette.size() : 0;
    std::vector<uint8_t> out;
    out.reserve(18 + colours * 3 + picture.sizeBytes() + 26);
    ByteWriter w(out);
    w.u8(0);              // no image id
    w.u8(mapped ? 1 : 0); // colour map present
    w.u8(mapped ? (rle ? kColourMappedRle : kColourMapped) : (rle ? kTrueColourRle : kTrueColour));
    w.u16le(0); // first colour map entry
    w.u16le(static_cast<unsigned>(colours));
    w.u8(mapped ? 24 : 0); // bits per colour map entry
    w.u16le(0);            // x origin
    w.u16le(0);            // y origin
    w.u16le(static_cast<unsigned>(picture.width()));
    w.u16le(static_cast<unsigned>(picture.height()));
    w.u8(mapped ? 8 : (alpha ? 32 : 24));
    w.u8(alpha ? 8 : 0); // bottom row first; alpha bits per pixel
    for (size_t i = 0; i < colours; ++i) {
        w.u8(picture.palette[i].b);
        w.u8(picture.palette[i].g);
        w.u8(picture.palette[i].r);
    }
    for (int y = picture.height() - 1; y >= 0; --y) {
        if (rle)
            appendRleRow(out, picture.row(y), picture.width(), pixelBytes);
        else
            out.insert(out.end(), picture.row(y),
                       picture.row(y) + static_cast<size_t>(picture.width()) * pixelBytes);
    }
    // Footer of the format's second version: no extension area, no developer area.
    w.u32le(0);
    w.u32le(0);
    static constexpr char kSignature[] = "TRUEVISION-XFILE.";
    w.bytes({reinterpret_cast<const uint8_t*>(kSignature), sizeof kSignature});
    return out;
}

} // namespace

std::vector<uint8_t> encodeTarga(const Picture& bgr, TargaDepth depth, bool rle) {
    requireSize(bgr, 0xffff, "Targa");
    switch (depth) {
    case TargaDepth::Monochrome:
        return encode(reduceToBlackWhite(bgr, Dither::None), false);
    case TargaDepth::Colors256:
        return encode(quantizePicture(bgr, 256, Dither::FloydSteinberg), rle);
    case TargaDepth::TrueColor24:
        break;
    }
    return encode(bgr, rle);
}

} // namespace kv::detail
