// A decoded 4:2:0 picture on its way to a JPEG file without passing through BGR: the
// encoder converts it band by band, 16 rows at a time, into the colours a baseline JPEG
// file stores (full-range BT.601, chroma at half the width and height) and takes each band
// as raw data. No full-size picture is made or copied, the encoder neither converts nor
// downsamples, and each band is still in the cache when the encoder reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

// The colours of a 4:2:0 source: its matrix as swscale's four inverse coefficients
// (sws_getCoefficients: red from Cr, blue from Cb, green from Cb, green from Cr, times
// 65536, for limited-range chroma) and its range.
struct YccSourceColours {
    int coefficients[4] = {0, 0, 0, 0};
    bool fullRange = false;
};

// One 8-bit 4:2:0 picture: Y, Cb and Cr planes, the chroma planes (width + 1) / 2 by
// (height + 1) / 2 samples. `owner` keeps the planes alive (the decoder's frame).
struct YccPicture {
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    YccSourceColours colours;
    std::shared_ptr<const void> owner;

    bool isNull() const { return width <= 0 || height <= 0 || !planes[0]; }
};

// 16 rows of luma and the 8 rows of chroma beside them, converted to full-range BT.601:
// what RGB with the source's matrix and range gives, then the JPEG encoder's RGB to
// YCbCr, without the clipping to 0-255 that RGB applies in between.
class JpegBand {
public:
    // Converts the band whose first luma row is `top` (a multiple of 16). Rows below the
    // picture repeat its last row; each row's last sample is repeated up to a whole 16
    // (luma) or 8 (chroma) samples, as the encoder's own padding does.
    void convert(const YccPicture& source, int top);

    uint8_t* luma(int row) { return m_luma.data() + static_cast<size_t>(row) * m_lumaStride; }
    uint8_t* cb(int row) { return m_cb.data() + static_cast<size_t>(row) * m_chromaStride; }
    uint8_t* cr(int row) { return m_cr.data() + static_cast<size_t>(row) * m_chromaStride; }

    static constexpr int kLumaRows = 16;
    static constexpr int kChromaRows = 8;

private:
    std::vector<uint8_t> m_luma, m_cb, m_cr;
    std::vector<int16_t> m_lumaAdd;
    size_t m_lumaStride = 0, m_chromaStride = 0;
};

} // namespace kv
