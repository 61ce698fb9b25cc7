// PCX and multipage PCX (DCX) writers: our own code. PCX is version 5, one 8-bit plane,
// run-length encoded, with the 256-colour palette after the pixels.
#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"
#include "output/gif/quantize.h"

namespace kv::detail {
namespace {

constexpr uint32_t kDcxMagic = 987654321;
constexpr int kDcxTableEntries = 1024;

// One scan line in PCX run-length code: a byte of 0xC0 or above, or a run of 2 to 63 equal
// bytes, is stored as 0xC0 | count followed by the byte.
void appendPcxRow(std::vector<uint8_t>& out, const uint8_t* row, int bytesPerLine) {
    int x = 0;
    while (x < bytesPerLine) {
        const uint8_t value = row[x];
        int run = 1;
        while (x + run < bytesPerLine && run < 63 && row[x + run] == value)
            ++run;
        if (run > 1 || value >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
        out.push_back(value);
        x += run;
    }
}

} // namespace

std::vector<uint8_t> encodePcx(const Picture& bgr) {
    requireSize(bgr, 0xffff, "PCX");
    const Picture indexed = quantizePicture(bgr, 256, Dither::FloydSteinberg);
    const int w = indexed.width();
    const int h = indexed.height();
    const int bytesPerLine = (w + 1) & ~1; // even, as the format requires

    std::vector<uint8_t> out;
    out.reserve(128 + static_cast<size_t>(bytesPerLine) * h + 769);
    ByteWriter o(out);
    o.u8(10); // manufacturer
    o.u8(5);  // version 3.0 and later, with a 256-colour palette
    o.u8(1);  // run-length encoded
    o.u8(8);  // bits per pixel per plane
    o.u16le(0);
    o.u16le(0);
    o.u16le(static_cast<unsigned>(w - 1));
    o.u16le(static_cast<unsigned>(h - 1));
    o.u16le(72); // dots per inch
    o.u16le(72);
    o.zeros(48); // 16-colour palette, unused at 8 bits
    o.u8(0);
    o.u8(1); // planes
    o.u16le(static_cast<unsigned>(bytesPerLine));
    o.u16le(1); // palette is colour
    o.u16le(0);
    o.u16le(0);
    o.zeros(54);

    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0);
    for (int y = 0; y < h; ++y) {
        std::copy(indexed.row(y), indexed.row(y) + w, line.begin());
        appendPcxRow(out, line.data(), bytesPerLine);
    }
    o.u8(12);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry c =
            i < static_cast<int>(indexed.palette.size()) ? indexed.palette[i] : PaletteEntry{};
        o.u8(c.r);
        o.u8(c.g);
        o.u8(c.b);
    }
    return out;
}

std::vector<uint8_t> encodeDcx(const Picture& bgr) {
    const std::vector<uint8_t> page = encodePcx(bgr);
    std::vector<uint8_t> out;
    out.reserve(4 + kDcxTableEntries * 4 + page.size());
    ByteWriter o(out);
    o.u32le(kDcxMagic);
    // Page offset table: one page, then zeros (the first zero ends the list).
    o.u32le(4 + kDcxTableEntries * 4);
    o.zeros((kDcxTableEntries - 1) * 4);
    o.bytes(page);
    return out;
}

} // namespace kv::detail
