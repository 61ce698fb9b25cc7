#include "imaging/ycc_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv {
namespace {

// The conversion in 16-bit fixed point, so that the loops run on 16-bit vector lanes:
// luma bias in units of 1/64, chroma weights in 1/128.
struct Weights {
    uint16_t lumaGainAbove1 = 0; // 1/1024 units, below 257 (limited range: 168)
    int16_t lumaBias = 0;
    int16_t lumaFromCb = 0, lumaFromCr = 0;
    int16_t cbFromCb = 0, cbFromCr = 0;
    int16_t crFromCb = 0, crFromCr = 0;
};

int16_t fixed(double v, double unit) {
    return static_cast<int16_t>(std::lround(v * unit));
}

Weights weightsFor(const YccSourceColours& c) {
    // The source to R'G'B' as swscale does it, then R'G'B' to full-range BT.601 as the
    // JPEG encoder does it, folded into one matrix. Luma only adds to luma: every row of
    // the RGB-to-chroma matrix sums to zero.
    const double chroma = c.fullRange ? 224.0 / 255.0 : 1.0;
    const double crv = c.coefficients[0] / 65536.0 * chroma;
    const double cbu = c.coefficients[1] / 65536.0 * chroma;
    const double cgu = c.coefficients[2] / 65536.0 * chroma;
    const double cgv = c.coefficients[3] / 65536.0 * chroma;
    const double gain = c.fullRange ? 1.0 : 255.0 / 219.0;
    const double bias = c.fullRange ? 0.0 : -16.0 * gain;
    Weights w;
    w.lumaGainAbove1 = static_cast<uint16_t>(std::lround((gain - 1.0) * 1024.0));
    w.lumaBias = fixed(bias, 64.0) + 32; // + 32: rounds at the final shift
    w.lumaFromCb = fixed(0.114 * cbu - 0.587 * cgu, 128.0);
    w.lumaFromCr = fixed(0.299 * crv - 0.587 * cgv, 128.0);
    w.cbFromCb = fixed(0.331264 * cgu + 0.5 * cbu, 128.0);
    w.cbFromCr = fixed(-0.168736 * crv + 0.331264 * cgv, 128.0);
    w.crFromCb = fixed(0.418688 * cgu - 0.081312 * cbu, 128.0);
    w.crFromCr = fixed(0.5 * crv + 0.418688 * cgv, 128.0);
    return w;
}

// The row loops are also built for AVX2 (twice the lanes), chosen at run time where the
// processor has it.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KV_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KV_WIDE_VECTORS
#endif

// The arithmetic stays in 16 bits (every step is cast back), so that the vectoriser keeps
// 16-bit lanes: eight or sixteen samples per instruction.
inline int16_t s16(int v) {
    return static_cast<int16_t>(v);
}
inline uint8_t clampByte(int16_t v) {
    const int16_t low = v < 0 ? int16_t{0} : v;
    return static_cast<uint8_t>(low > 255 ? int16_t{255} : low);
}

// One row of chroma samples: the two output chroma rows and, for each sample, what its
// chroma adds to luma (1/64 units, the luma bias included), once per luma column.
KV_WIDE_VECTORS void chromaRow(const uint8_t* __restrict cbIn, const uint8_t* __restrict crIn,
                               uint8_t* __restrict cbOut, uint8_t* __restrict crOut,
                               int16_t* __restrict lumaAdd, int count, const Weights& w) {
    for (int x = 0; x < count; ++x) {
        const int16_t u = s16(cbIn[x] - 128);
        const int16_t v = s16(crIn[x] - 128);
        const int16_t cb = s16(s16(s16(u * w.cbFromCb) + s16(v * w.cbFromCr) + 64) >> 7);
        const int16_t cr = s16(s16(s16(u * w.crFromCb) + s16(v * w.crFromCr) + 64) >> 7);
        cbOut[x] = clampByte(s16(cb + 128));
        crOut[x] = clampByte(s16(cr + 128));
        const int16_t add =
            s16(s16(s16(s16(u * w.lumaFromCb) + s16(v * w.lumaFromCr)) >> 1) + w.lumaBias);
        lumaAdd[2 * x] = add;
        lumaAdd[2 * x + 1] = add;
    }
}

KV_WIDE_VECTORS void lumaRow(const uint8_t* __restrict in, uint8_t* __restrict out,
                             const int16_t* __restrict lumaAdd, int count, uint16_t gainAbove1) {
    for (int x = 0; x < count; ++x) {
        // Y * (1 + gainAbove1 / 1024) in 1/64 units; Y * gainAbove1 stays below 65536.
        const uint16_t y = in[x];
        const uint16_t scaled = static_cast<uint16_t>(
            static_cast<uint16_t>(y << 6) +
            static_cast<uint16_t>(static_cast<uint16_t>(y * gainAbove1) >> 4));
        out[x] = clampByte(s16(s16(static_cast<int16_t>(scaled) + lumaAdd[x]) >> 6));
    }
}

// Repeats a row's last sample up to `upTo` samples (the row's stride has room for it).
void repeatEdge(uint8_t* row, int width, int upTo) {
    for (int x = width; x < upTo; ++x)
        row[x] = row[width - 1];
}

int roundUp(int v, int to) {
    return (v + to - 1) / to * to;
}

} // namespace

void JpegBand::convert(const YccPicture& s, int top) {
    const int cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    const int lumaPad = roundUp(s.width, 16), chromaPad = roundUp(cw, 8);
    if (m_lumaStride != static_cast<size_t>(lumaPad) ||
        m_chromaStride != static_cast<size_t>(chromaPad)) {
        m_lumaStride = static_cast<size_t>(lumaPad);
        m_chromaStride = static_cast<size_t>(chromaPad);
        m_luma.assign(m_lumaStride * kLumaRows, 0);
        m_cb.assign(m_chromaStride * kChromaRows, 0);
        m_cr.assign(m_chromaStride * kChromaRows, 0);
        m_lumaAdd.assign(static_cast<size_t>(cw) * 2, 0);
    }
    const Weights w = weightsFor(s.colours);
    for (int i = 0; i < kChromaRows; ++i) {
        const int cy = std::min(top / 2 + i, ch - 1);
        chromaRow(s.planes[1] + static_cast<ptrdiff_t>(cy) * s.strides[1],
                  s.planes[2] + static_cast<ptrdiff_t>(cy) * s.strides[2], cb(i), cr(i),
                  m_lumaAdd.data(), cw, w);
        repeatEdge(cb(i), cw, chromaPad);
        repeatEdge(cr(i), cw, chromaPad);
        for (int j = 2 * i; j < 2 * i + 2; ++j) {
            // A row below the picture repeats the last one; its chroma row is the last one
            // too, the one just converted.
            const int y = std::min(top + j, s.height - 1);
            lumaRow(s.planes[0] + static_cast<ptrdiff_t>(y) * s.strides[0], luma(j),
                    m_lumaAdd.data(), s.width, w.lumaGainAbove1);
            repeatEdge(luma(j), s.width, lumaPad);
        }
    }
}

} // namespace kv
