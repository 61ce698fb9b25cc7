// HDR to SDR conversion of one decoded picture: libswscale brings the picture to 16-bit
// RGB at the target size (the frame's own matrix and range), and the per-pixel step works
// through lookup tables: the transfer's light, BT.2020 to BT.709 primaries, the tone curve,
// and the display gamma to 8 bits.
#include "media/tone_map.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "media/ff_colour.h"
#include "media/ff_loader.h"
#include "media/log.h"

namespace kv {
namespace {

// Light is measured in units of 100 cd/m2 (the engine's zscale npl=100), so SDR white is 1.
constexpr double kUnitNits = 100.0;
// Content without light-level data is taken to be graded for a 1000 cd/m2 display.
constexpr double kDefaultPeak = 1000.0 / kUnitNits;
// HLG's nominal display peak and its system gamma there (BT.2100).
constexpr double kHlgPeak = 1000.0 / kUnitNits;
constexpr double kHlgGamma = 1.2;

// Signal tables are indexed by the 16-bit code scaled to 12 bits: ample for 10- and
// 12-bit video.
constexpr int kSignalSteps = 4095;

// Tables of light (0..1) are indexed by the light's float bits: exponent and 8 bits of
// mantissa of light + 2^-14, which puts 256 steps in every octave, so the steps are as
// fine near black (where the display gamma is steep) as they need to be everywhere.
constexpr float kLogFloor = 1.0F / 16384.0F;
constexpr uint32_t kLogBase = (127U - 14U) << 8;
constexpr int kLogSteps = 14 * 256 + 1;

uint32_t logIndex(float light) {
    return (std::bit_cast<uint32_t>(light + kLogFloor) >> 15) - kLogBase;
}

float unit(float v) {
    return std::min(std::max(v, 0.0F), 1.0F);
}

// The light in the middle of a log-indexed step.
double logStepLight(int i) {
    const float lo = std::bit_cast<float>((kLogBase + static_cast<uint32_t>(i)) << 15);
    const float hi = std::bit_cast<float>((kLogBase + static_cast<uint32_t>(i) + 1) << 15);
    return std::max(0.5 * (static_cast<double>(lo) + hi) - kLogFloor, 0.0);
}

double pqToLinear(double e) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(e, 1.0 / m2);
    const double y = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
    return y * 10000.0 / kUnitNits;
}

// HLG's inverse OETF: scene light 0..1.
double hlgToScene(double e) {
    constexpr double a = 0.17883277, b = 1.0 - 4.0 * a;
    const double c = 0.5 - a * std::log(4.0 * a);
    return e <= 0.5 ? e * e / 3.0 : (std::exp((e - c) / a) + b) / 12.0;
}

struct Tables {
    float pq[kSignalSteps + 1];
    float hlg[kSignalSteps + 1];
    float hlgGain[kLogSteps]; // by scene luminance: the OOTF's gain
    uint8_t out[kLogSteps];   // by display light: the 8-bit code
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t{};
        for (int i = 0; i <= kSignalSteps; ++i) {
            const double e = static_cast<double>(i) / kSignalSteps;
            t.pq[i] = static_cast<float>(pqToLinear(e));
            t.hlg[i] = static_cast<float>(hlgToScene(e));
        }
        for (int i = 0; i < kLogSteps; ++i) {
            const double light = std::min(logStepLight(i), 1.0);
            // Display light = peak * Ys^(gamma - 1) * scene light, per channel.
            t.hlgGain[i] = static_cast<float>(kHlgPeak * std::pow(light, kHlgGamma - 1.0));
            // BT.1886 display gamma (2.4): the code a display turns back into this light.
            t.out[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(light, 1.0 / 2.4)));
        }
        return t;
    }();
    return t;
}

// The Mobius curve: light up to kKnee (30 cd/m2, the bulk of what an ordinary picture
// holds) stays as it is, light above it is bent smoothly so that the content's peak lands
// on the display's white. Ordinary-looking material keeps its brightness and contrast
// instead of being dimmed as a whole; only highlights are compressed.
constexpr float kKnee = 0.3F;

struct Mobius {
    float a = 0, b = 0, scale = 1;
    explicit Mobius(double peak) {
        const double j = kKnee, pk = std::max(peak, 1.0 + 1e-6);
        const double aa = -j * j * (pk - 1.0) / (j * j - 2.0 * j + pk);
        const double bb = (j * j - 2.0 * j * pk + pk) / std::max(pk - 1.0, 1e-6);
        a = static_cast<float>(aa);
        b = static_cast<float>(bb);
        scale = static_cast<float>((bb * bb + 2.0 * bb * j + j * j) / (bb - aa));
    }
    float operator()(float x) const { return x <= kKnee ? x : scale * (x + a) / (x + b); }
};

// The brightest light of the content: its content light level, else its mastering
// display's peak, else the default. Kept within 100..10000 cd/m2 against odd metadata.
double peakOf(const AVFrame* f) {
    double peak = 0;
    if (const AVFrameSideData* sd =
            ff().av_frame_get_side_data(f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        sd && sd->size >= sizeof(AVContentLightMetadata)) {
        peak = reinterpret_cast<const AVContentLightMetadata*>(sd->data)->MaxCLL / kUnitNits;
    }
    if (peak <= 0) {
        if (const AVFrameSideData* sd =
                ff().av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
            sd && sd->size >= sizeof(AVMasteringDisplayMetadata)) {
            const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
            if (m->has_luminance && m->max_luminance.den > 0)
                peak = av_q2d(m->max_luminance) / kUnitNits;
        }
    }
    if (!(peak > 0)) peak = kDefaultPeak;
    return std::clamp(peak, 1.0, 10000.0 / kUnitNits);
}

// The converter to 16-bit RGB and its output buffer, kept per thread between calls.
struct Work {
    SwsContext* sws = nullptr;
    AVFrame* rgb = nullptr;
    int key[7] = {-1, -1, -1, -1, -1, -1, -1};
    Work() = default;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() {
        if (sws) ff().sws_freeContext(sws);
        if (rgb) ff().av_frame_free(&rgb);
    }
};

// The frame as full-range 16-bit planar RGB (still HDR-coded) at w x h, or null. (Planar:
// libswscale writes it several times faster than packed 16-bit RGB.)
const AVFrame* toRgb16(const AVFrame* f, int w, int h) {
    thread_local Work work;
    const AVPixelFormat srcFmt = unJ(static_cast<AVPixelFormat>(f->format));
    // HDR video that does not state its matrix is BT.2020 far more often than not.
    const int cs = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_BT2020 : swsColorspace(f);
    const int range = fullRange(f) ? 1 : 0;
    const int key[7] = {f->width, f->height, srcFmt, w, h, cs, range};

    // Full-resolution chroma: planar RGB from a subsampled picture is otherwise built from
    // half-width chroma rows that libswscale can carry over from the previous call.
    SwsContext* ctx =
        ff().sws_getCachedContext(work.sws, f->width, f->height, srcFmt, w, h, AV_PIX_FMT_GBRP16,
                                  SWS_BICUBIC | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!ctx) {
        work.sws = nullptr;
        std::fill(std::begin(work.key), std::end(work.key), -1);
        return nullptr;
    }
    if (ctx != work.sws || !std::equal(std::begin(key), std::end(key), std::begin(work.key))) {
        const int* coef = ff().sws_getCoefficients(cs);
        ff().sws_setColorspaceDetails(ctx, coef, range, coef, 1, 0, 1 << 16, 1 << 16);
        std::copy(std::begin(key), std::end(key), std::begin(work.key));
    }
    work.sws = ctx;

    if (!work.rgb) work.rgb = ff().av_frame_alloc();
    if (!work.rgb) return nullptr;
    AVFrame* rgb = work.rgb;
    if (!rgb->data[0] || rgb->width != w || rgb->height != h) {
        ff().av_frame_unref(rgb);
        rgb->format = AV_PIX_FMT_GBRP16;
        rgb->width = w;
        rgb->height = h;
        // FFmpeg's own allocation: aligned and padded for its SIMD writes.
        if (ff().av_frame_get_buffer(rgb, 0) < 0) return nullptr;
    }
    if (ff().sws_scale(ctx, f->data, f->linesize, 0, f->height, rgb->data, rgb->linesize) != h)
        return nullptr;
    return rgb;
}

// BT.2020 to BT.709 primaries, in linear light.
constexpr float k2020To709[3][3] = {
    {1.660491F, -0.587641F, -0.072850F},
    {-0.124550F, 1.132900F, -0.008349F},
    {-0.018151F, -0.100579F, 1.118730F},
};
constexpr float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct RowParams {
    const float* eotf;   // the transfer's table
    bool hlg;            // apply HLG's OOTF after the table
    const float (*m)[3]; // primaries to BT.709
    Mobius curve;        // for the content's peak
    int bpp;             // 3 or 4
};

// Pixels go through in blocks: table lookups one by one, the arithmetic between them in
// loops of a fixed length without branches, which the compiler turns into vector code.
constexpr int kBlock = 64;

void mapRow(const uint16_t* srcR, const uint16_t* srcG, const uint16_t* srcB, int w, uint8_t* dst,
            const RowParams& p) {
    const Tables& t = tables();
    const float(*m)[3] = p.m;
    alignas(32) float r[kBlock], g[kBlock], b[kBlock];
    alignas(32) uint32_t ir[kBlock], ig[kBlock], ib[kBlock];
    for (int x0 = 0; x0 < w; x0 += kBlock) {
        const int n = std::min(kBlock, w - x0);
        for (int i = 0; i < n; ++i) {
            // 16-bit code to the 12-bit table index, rounded.
            r[i] = p.eotf[(srcR[x0 + i] * uint32_t{kSignalSteps} + 32768U) >> 16];
            g[i] = p.eotf[(srcG[x0 + i] * uint32_t{kSignalSteps} + 32768U) >> 16];
            b[i] = p.eotf[(srcB[x0 + i] * uint32_t{kSignalSteps} + 32768U) >> 16];
        }
        for (int i = n; i < kBlock; ++i)
            r[i] = g[i] = b[i] = 0.0F;
        if (p.hlg) {
            for (int i = 0; i < kBlock; ++i) {
                const float ys = 0.2627F * r[i] + 0.6780F * g[i] + 0.0593F * b[i];
                ir[i] = logIndex(unit(ys));
            }
            for (int i = 0; i < n; ++i) {
                const float gain = t.hlgGain[ir[i]];
                r[i] *= gain;
                g[i] *= gain;
                b[i] *= gain;
            }
        }
        for (int i = 0; i < kBlock; ++i) {
            float rr = m[0][0] * r[i] + m[0][1] * g[i] + m[0][2] * b[i];
            float gg = m[1][0] * r[i] + m[1][1] * g[i] + m[1][2] * b[i];
            float bb = m[2][0] * r[i] + m[2][1] * g[i] + m[2][2] * b[i];
            // Colours outside BT.709 have a negative component: move them towards the grey
            // of the same luminance just far enough to bring it to zero, keeping the hue,
            // instead of clipping the component (which shifts the hue). No light at all
            // gives black.
            const float lo = std::min(rr, std::min(gg, bb));
            const float y = 0.2126F * rr + 0.7152F * gg + 0.0722F * bb;
            const float toZero = std::max(y, 0.0F) / std::max(y - lo, 1e-20F);
            const float k = lo < 0.0F ? toZero : 1.0F;
            rr = y + k * (rr - y);
            gg = y + k * (gg - y);
            bb = y + k * (bb - y);
            // Tone curve on the brightest component, applied to all three alike so that
            // the hue stays and no component clips on its own.
            const float sig = std::max(std::max(rr, std::max(gg, bb)), 1e-6F);
            const float scale = p.curve(sig) / sig;
            ir[i] = logIndex(unit(rr * scale));
            ig[i] = logIndex(unit(gg * scale));
            ib[i] = logIndex(unit(bb * scale));
        }
        uint8_t* out = dst + static_cast<ptrdiff_t>(x0) * p.bpp;
        for (int i = 0; i < n; ++i, out += p.bpp) {
            out[0] = t.out[ib[i]];
            out[1] = t.out[ig[i]];
            out[2] = t.out[ir[i]];
            if (p.bpp == 4) out[3] = 255;
        }
    }
}

} // namespace

bool IsHdrFrame(const AVFrame* f) {
    return f && (f->color_trc == AVCOL_TRC_SMPTE2084 || f->color_trc == AVCOL_TRC_ARIB_STD_B67);
}

bool ToneMapFrameToBgr(const AVFrame* f, Picture& dst) {
    const int w = dst.width(), h = dst.height(), bpp = dst.bytesPerPixel();
    if (!IsHdrFrame(f) || !f->data[0] || f->width <= 0 || f->height <= 0 || dst.isNull() ||
        (bpp != 3 && bpp != 4))
        return false;
    const AVFrame* rgb = toRgb16(f, w, h);
    if (!rgb) {
        log::warning("cannot convert an HDR picture");
        dst.reset(w, h, bpp); // black
        return false;
    }

    RowParams p{nullptr, false, nullptr, Mobius(peakOf(f)), 3};
    p.hlg = f->color_trc == AVCOL_TRC_ARIB_STD_B67;
    p.eotf = p.hlg ? tables().hlg : tables().pq;
    p.m = f->color_primaries == AVCOL_PRI_BT709 ? kIdentity : k2020To709;
    p.bpp = bpp;
    // GBRP16 planes: green, blue, red.
    const auto plane = [rgb](int i, int y) {
        return reinterpret_cast<const uint16_t*>(rgb->data[i] +
                                                 static_cast<ptrdiff_t>(y) * rgb->linesize[i]);
    };
    for (int y = 0; y < h; ++y)
        mapRow(plane(2, y), plane(0, y), plane(1, y), w, dst.row(y), p);
    return true;
}

} // namespace kv
