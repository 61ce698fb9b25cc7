// The one pixel-buffer type of the core. Rows are stored top row first; pixels are
// blue, green, red (and a fourth byte that carries nothing unless `alpha` says it is the
// opacity) for 3 and 4 bytes per pixel, palette indexes for 1 byte per pixel.
//
// The buffer is safe to hand to FFmpeg (libswscale and friends write with SIMD stores that
// run past the last pixel of a row): it starts on a 64-byte boundary, every row starts on
// a 64-byte boundary and holds at least the width rounded up to 32 pixels, and the buffer
// ends with kPictureTailPadding spare bytes. Code that walks the pixels uses row() and
// stride(); the bytes between a row's last pixel and the next row carry nothing.
// After the padding lies a guard of kPictureGuardBytes that nothing may write into;
// guardIntact() tells whether something did.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kv {

inline constexpr size_t kPictureRowAlign = 64;
inline constexpr size_t kPictureTailPadding = 256;
inline constexpr size_t kPictureGuardBytes = 64;
inline constexpr uint8_t kPictureGuardValue = 0xA5;

struct PaletteEntry {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PaletteEntry&) const = default;
};

class Picture {
public:
    Picture() = default;
    // A zero-filled picture; bytesPerPixel is 1, 3 or 4.
    Picture(int width, int height, int bytesPerPixel) { reset(width, height, bytesPerPixel); }

    Picture(const Picture& other) { *this = other; }
    Picture& operator=(const Picture& other) {
        if (this == &other) return *this;
        reset(other.m_width, other.m_height, other.m_bpp);
        if (m_data) std::memcpy(m_data.get(), other.m_data.get(), m_stride * m_height);
        palette = other.palette;
        alpha = other.alpha;
        return *this;
    }
    Picture(Picture&& other) noexcept { *this = std::move(other); }
    Picture& operator=(Picture&& other) noexcept {
        if (this == &other) return *this;
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_bpp = std::exchange(other.m_bpp, 4);
        m_stride = std::exchange(other.m_stride, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_data = std::move(other.m_data);
        palette = std::move(other.palette);
        alpha = std::exchange(other.alpha, false);
        return *this;
    }

    // Gives the picture a new size and depth; the pixels become zero and carry no alpha.
    // The palette stays.
    void reset(int width, int height, int bytesPerPixel) {
        alpha = false;
        m_width = width > 0 ? width : 0;
        m_height = height > 0 ? height : 0;
        m_bpp = bytesPerPixel;
        m_stride = strideFor(m_width, m_bpp);
        const size_t bytes = m_stride * static_cast<size_t>(m_height);
        if (bytes == 0) {
            m_data.reset();
            m_capacity = 0;
            return;
        }
        const size_t need = bytes + kPictureTailPadding;
        if (!m_data || m_capacity != need) {
            const size_t total = need + kPictureGuardBytes;
            void* p = std::aligned_alloc(kPictureRowAlign, roundUp(total, kPictureRowAlign));
            if (!p) throw std::bad_alloc();
            m_data.reset(static_cast<uint8_t*>(p));
            m_capacity = need;
        }
        std::memset(m_data.get(), 0, m_capacity);
        std::memset(m_data.get() + m_capacity, kPictureGuardValue, kPictureGuardBytes);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerPixel() const { return m_bpp; }
    size_t stride() const { return m_stride; }
    bool isNull() const { return m_width == 0 || m_height == 0; }
    // Bytes of one row that carry pixels.
    size_t rowBytes() const { return static_cast<size_t>(m_width) * static_cast<size_t>(m_bpp); }

    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    // stride() x height(): the rows, padding included (not the tail padding).
    size_t sizeBytes() const { return m_stride * static_cast<size_t>(m_height); }

    // Row y counted from the top of the picture.
    uint8_t* row(int y) { return m_data.get() + static_cast<size_t>(y) * m_stride; }
    const uint8_t* row(int y) const { return m_data.get() + static_cast<size_t>(y) * m_stride; }
    uint8_t* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * m_bpp; }
    const uint8_t* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * m_bpp; }

    // False when something wrote past the buffer's padding.
    bool guardIntact() const {
        if (!m_data) return true;
        const uint8_t* g = m_data.get() + m_capacity;
        return std::all_of(g, g + kPictureGuardBytes,
                           [](uint8_t b) { return b == kPictureGuardValue; });
    }

    // The row stride for a width and depth: the width rounded up to 32 pixels, the bytes
    // rounded up to 64.
    static size_t strideFor(int width, int bytesPerPixel) {
        if (width <= 0 || bytesPerPixel <= 0) return 0;
        const size_t px = roundUp(static_cast<size_t>(width), 32);
        return roundUp(px * static_cast<size_t>(bytesPerPixel), kPictureRowAlign);
    }

    // Colours of the palette entries, for 1 byte per pixel.
    std::vector<PaletteEntry> palette;

    // With 4 bytes per pixel: the fourth byte is the pixel's opacity, 0 transparent to 255
    // opaque, not premultiplied into the colour. Writers of formats that hold transparency
    // keep it; the others drop it.
    bool alpha = false;

    // Equal size, depth, palette and pixels (the padding between rows does not count).
    bool operator==(const Picture& o) const {
        if (m_width != o.m_width || m_height != o.m_height || m_bpp != o.m_bpp ||
            palette != o.palette || alpha != o.alpha)
            return false;
        const size_t n = rowBytes();
        for (int y = 0; y < m_height; ++y)
            if (std::memcmp(row(y), o.row(y), n) != 0) return false;
        return true;
    }

private:
    static size_t roundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    int m_width = 0;
    int m_height = 0;
    int m_bpp = 4;
    size_t m_stride = 0;
    size_t m_capacity = 0; // rows plus tail padding; the guard follows
    std::unique_ptr<uint8_t, Free> m_data;
};

} // namespace kv
