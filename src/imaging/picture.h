// The one pixel-buffer type of the core. Rows are stored top row first; pixels are
// blue, green, red (and a fourth byte that carries nothing) for 3 and 4 bytes per pixel,
// palette indexes for 1 byte per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

struct PaletteEntry {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PaletteEntry&) const = default;
};

class Picture {
public:
    Picture() = default;
    // A zero-filled picture; bytesPerPixel is 1, 3 or 4. Rows are not padded.
    Picture(int width, int height, int bytesPerPixel) { reset(width, height, bytesPerPixel); }

    // Gives the picture a new size and depth; the pixels become zero. The palette stays.
    void reset(int width, int height, int bytesPerPixel) {
        m_width = width > 0 ? width : 0;
        m_height = height > 0 ? height : 0;
        m_bpp = bytesPerPixel;
        m_stride = static_cast<size_t>(m_width) * static_cast<size_t>(m_bpp);
        m_data.assign(m_stride * static_cast<size_t>(m_height), 0);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerPixel() const { return m_bpp; }
    size_t stride() const { return m_stride; }
    bool isNull() const { return m_width == 0 || m_height == 0; }

    uint8_t* data() { return m_data.data(); }
    const uint8_t* data() const { return m_data.data(); }
    size_t sizeBytes() const { return m_data.size(); }

    // Row y counted from the top of the picture.
    uint8_t* row(int y) { return m_data.data() + static_cast<size_t>(y) * m_stride; }
    const uint8_t* row(int y) const { return m_data.data() + static_cast<size_t>(y) * m_stride; }
    uint8_t* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * m_bpp; }
    const uint8_t* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * m_bpp; }

    // Colours of the palette entries, for 1 byte per pixel.
    std::vector<PaletteEntry> palette;

    bool operator==(const Picture&) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    int m_bpp = 4;
    size_t m_stride = 0;
    std::vector<uint8_t> m_data;
};

} // namespace kv
