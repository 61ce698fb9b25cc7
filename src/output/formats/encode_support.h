// Small pieces every picture encoder needs: the picture as plain 24-bit BGR, a byte sink
// that writes little- or big-endian fields, and the error the encoders raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/picture.h"

namespace kv::detail {

// An encoder could not produce its file (picture too large for the format, library error).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The picture as 3 bytes per pixel B, G, R. A picture that already is one is returned as
// it is; 4-byte and palette pictures are converted into `storage`, which is returned.
const Picture& asBgr24(const Picture& picture, Picture& storage);

// Throws EncodeError when the picture is empty or a side exceeds `maxSidePx`.
void requireSize(const Picture& picture, int maxSidePx, const char* formatName);

// Whether the colour of a 3- or 4-byte BGR picture comes in 2 x 2 blocks, as in a picture
// taken from 4:2:0 video at its own size (the half-size chroma repeated), rather than
// changing from pixel to pixel as in a picture drawn, scaled or given grain in RGB. The
// blocks may start at an odd row or column.
bool colourComesInTwoByTwoBlocks(const Picture& bgr);

// Appends fields to a byte vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void u8(unsigned v) { m_out.push_back(static_cast<uint8_t>(v)); }
    void u16le(unsigned v) {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    void u32le(uint32_t v) {
        u16le(v & 0xffff);
        u16le(v >> 16);
    }
    void bytes(std::span<const uint8_t> data) {
        m_out.insert(m_out.end(), data.begin(), data.end());
    }
    void zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }
    size_t size() const { return m_out.size(); }

private:
    std::vector<uint8_t>& m_out;
};

// Overwrites a little-endian 32-bit field already in `out`.
inline void patchU32le(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace kv::detail
