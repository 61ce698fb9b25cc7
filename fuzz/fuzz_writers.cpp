// Fuzzes every picture writer: the input chooses the file type, the picture's size and
// depth, its palette and the format options, and fills the pixels; the picture is then
// encoded in memory. Only pictures the writers accept by contract are built (3 or 4 bytes
// per pixel, or 1 byte per pixel with indexes inside its palette); sizes include 0 and
// long thin shapes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/picture.h"
#include "output/format_options.h"
#include "output/formats/picture_writer.h"
#include "output/formats/safe_file.h"

namespace {

// Reads the fuzzer's bytes front to back; zeros once they run out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    const uint8_t* rest(size_t& size) const {
        size = m_size - m_pos;
        return m_data + m_pos;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr int kMaxSide = 2048;
constexpr int kMaxPixels = 128 * 128;
constexpr int kFileTypes = static_cast<int>(kv::PictureFileType::Avif) + 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const auto type = static_cast<kv::PictureFileType>(in.u8() % kFileTypes);
    int width = in.u16() % (kMaxSide + 1);
    int height = in.u16() % (kMaxSide + 1);
    if (width * height > kMaxPixels) height = width ? kMaxPixels / width : 0;
    static constexpr int kDepths[] = {1, 3, 4};
    const int bpp = kDepths[in.u8() % 3];

    kv::FormatOptions o;
    o.jpegQuality = 1 + in.u8() % 100;
    o.bmpDepth = static_cast<kv::BmpDepth>(in.u8() % 5);
    o.targaDepth = static_cast<kv::TargaDepth>(in.u8() % 3);
    o.targaCompression = in.u8() & 1;
    o.tiffDepth = static_cast<kv::TiffDepth>(in.u8() % 3);
    o.tiffCompression = static_cast<kv::TiffCompression>(in.u8() % 4);
    static constexpr int kIconSizes[] = {16, 32, 64};
    o.iconSizePx = kIconSizes[in.u8() % 3];
    o.iconDepth = static_cast<kv::IconDepth>(in.u8() % 3);
    o.iconTransparent = in.u8() & 1;
    o.iconTransparentColor = {in.u8(), in.u8(), in.u8()};
    o.webpQuality = 1 + in.u8() % 100;
    o.webpLossless = in.u8() & 1;
    o.avifQuality = 1 + in.u8() % 100;
    o.avifSpeed = in.u8() % (kv::kAvifFastestSpeed + 1);

    kv::Picture picture(width, height, bpp);
    if (bpp == 1) {
        const int entries = 1 + in.u8();
        for (int i = 0; i < entries; ++i)
            picture.palette.push_back({in.u8(), in.u8(), in.u8()});
    }
    size_t restSize = 0;
    const uint8_t* rest = in.rest(restSize);
    if (restSize > 0) {
        for (size_t i = 0; i < picture.sizeBytes(); ++i)
            picture.data()[i] = rest[i % restSize];
    }
    if (bpp == 1) {
        const size_t entries = picture.palette.size();
        for (size_t i = 0; i < picture.sizeBytes(); ++i)
            picture.data()[i] = static_cast<uint8_t>(picture.data()[i] % entries);
    }

    try {
        const std::vector<uint8_t> file = kv::encodePicture(picture, type, o);
        // A picture that encodes at all gives a file with at least a header.
        if (file.empty()) std::abort();
    } catch (const kv::FileWriteError&) {
        // The writer's own refusal (for example a size the format cannot hold).
    }
    return 0;
}
