#include "media/ff_display_filters.h"

#include <cmath>

#include "media/ff_colour.h"
#include "media/ff_orientation.h"
#include "media/log.h"
#include "media/tone_map.h"

namespace kv {
namespace {

// The libavfilter chain that brings an HDR picture to SDR BT.709: linear light with
// 1.0 = 100 cd/m2, BT.709 primaries, the Mobius curve, BT.709 transfer and matrix. The
// input's properties are stated where the picture leaves them open (BT.2020 is then far
// likelier than anything else). zscale takes no subsampled picture of odd size, so such a
// picture is first made 4:4:4; the result is 4:4:4 for the same reason.
std::string toneMapFilters(const AVFrame* f) {
    std::string chain;
    const AVPixFmtDescriptor* d = ff().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (d && !(d->flags & AV_PIX_FMT_FLAG_RGB) &&
        ((f->width & ((1 << d->log2_chroma_w) - 1)) || (f->height & ((1 << d->log2_chroma_h) - 1))))
        chain = "format=yuv444p16le,";
    const int primaries =
        f->color_primaries == AVCOL_PRI_UNSPECIFIED ? AVCOL_PRI_BT2020 : f->color_primaries;
    const int matrix =
        f->colorspace == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_BT2020_NCL : f->colorspace;
    chain += "zscale=tin=" + std::to_string(f->color_trc) + ":pin=" + std::to_string(primaries) +
             ":min=" + std::to_string(matrix) + ":rin=" + (fullRange(f) ? "full" : "limited") +
             ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
             "tonemap=tonemap=mobius:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv444p";
    return chain;
}

} // namespace

std::string UprightFilters(const int32_t* m) {
    if (!m) return {};
    const double angle = ff().av_display_rotation_get(m);
    if (std::isnan(angle)) return {};
    // The clockwise turn that makes the picture upright, in [0, 360).
    double theta = -std::round(angle);
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1) return m[3] > 0 ? "transpose=cclock_flip" : "transpose=clock";
    if (std::fabs(theta - 270) < 1) return m[3] < 0 ? "transpose=clock_flip" : "transpose=cclock";
    if (std::fabs(theta - 180) < 1) {
        std::string flips = m[0] < 0 ? "hflip" : "";
        if (m[4] < 0) flips += flips.empty() ? "vflip" : ",vflip";
        return flips;
    }
    if (std::fabs(theta) < 1 && m[4] < 0) return "vflip";
    if (std::fabs(theta) >= 1) log::warning("display rotation by an odd angle left alone");
    return {};
}

std::string DisplayFilters(const AVFrame* frame, AVRational sar, const int32_t* displayMatrix) {
    std::string chain;
    auto add = [&chain](const std::string& f) {
        if (f.empty()) return;
        if (!chain.empty()) chain += ',';
        chain += f;
    };
    if (IsHdrFrame(frame)) add(toneMapFilters(frame));
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        const int w = SquarePixelWidth(frame->width, sar.num, sar.den);
        if (w != frame->width)
            add("scale=" + std::to_string(w) + ":" + std::to_string(frame->height) +
                ":flags=bicubic");
        add("setsar=1");
    }
    add(UprightFilters(displayMatrix));
    return chain;
}

} // namespace kv
