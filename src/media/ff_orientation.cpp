/*
 * Turns a stream's display matrix into one of eight pixel operations and carries it out on a
 * picture. The angle and the signs of matrix entries select the operation; applying it means
 * choosing a start pixel and the source steps for one move right and one move down in the output,
 * which a single copy loop then follows for each pixel size. A separate helper works out the
 * display width for pixels that are not square.
 */
#include "media/ff_orientation.h"

#include <cmath>
#include <cstring>

namespace kv {

DisplayTransform DisplayTransformOf(const AVStream* stream) {
    if (!stream) return DisplayTransform::None;
    const auto* m = reinterpret_cast<const int32_t*>(
        ff().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!m) return DisplayTransform::None;
    // The matrix gives the counter-clockwise angle; players turn clockwise by its negation.
    double theta = -std::round(ff().av_display_rotation_get(m));
    // Brings the angle into the range from 0 to below 360: -90 becomes 270 and 360 becomes 0. The
    // 0.9 degree margin keeps an angle a hair below a full turn from staying near 360.
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    // The angle alone does not tell a plain turn from a mirrored one; the sign of m[3] does.
    if (std::fabs(theta - 90.0) < 1.0)
        return m[3] > 0 ? DisplayTransform::Transpose : DisplayTransform::Clockwise;
    if (std::fabs(theta - 270.0) < 1.0)
        return m[3] < 0 ? DisplayTransform::AntiTranspose : DisplayTransform::CounterClockwise;
    if (std::fabs(theta - 180.0) < 1.0) {
        const bool h = m[0] < 0, v = m[4] < 0;
        if (h && v) return DisplayTransform::HalfTurn;
        if (h) return DisplayTransform::FlipHorizontal;
        if (v) return DisplayTransform::FlipVertical;
        return DisplayTransform::None;
    }
    // A NaN angle, which the library returns for a singular matrix, fails every comparison above
    // and ends here.
    return DisplayTransform::None;
}

bool SwapsSides(DisplayTransform t) {
    return t == DisplayTransform::Clockwise || t == DisplayTransform::CounterClockwise ||
           t == DisplayTransform::Transpose || t == DisplayTransform::AntiTranspose;
}

namespace {

// Output pixel (x, y) comes from source pixel (x0 + x*dxx + y*dxy, y0 + x*dyx + y*dyy).
template <int Bpp>
void remap(const Picture& src, Picture& dst, int x0, int dxx, int dxy, int y0, int dyx, int dyy) {
    const int w = dst.width(), h = dst.height();
    const ptrdiff_t stride = static_cast<ptrdiff_t>(src.stride());
    // The source pointer moves by this much per output pixel. For a clockwise turn it is minus one
    // stride, walking up a source column.
    const ptrdiff_t stepX =
        static_cast<ptrdiff_t>(dxx) * Bpp + static_cast<ptrdiff_t>(dyx) * stride;
    for (int y = 0; y < h; ++y) {
        const int sx = x0 + y * dxy, sy = y0 + y * dyy;
        const uint8_t* s = src.pixel(sx, sy);
        uint8_t* d = dst.row(y);
        for (int x = 0; x < w; ++x, d += Bpp, s += stepX)
            std::memcpy(d, s, Bpp);
    }
}

} // namespace

void ApplyDisplayTransform(const Picture& src, Picture& dst, DisplayTransform t) {
    const int w = src.width(), h = src.height();
    const bool swap = SwapsSides(t);
    // dst is resized before any source pixel is read, which is why src and dst must not be the
    // same picture.
    dst.reset(swap ? h : w, swap ? w : h, src.bytesPerPixel());
    dst.palette = src.palette;
    if (src.isNull()) return;
    int x0 = 0, dxx = 1, dxy = 0, y0 = 0, dyx = 0, dyy = 1;
    switch (t) {
    case DisplayTransform::None:
        break;
    // For a source 3 pixels high, output (0, 0) comes from source (0, 2), the bottom left corner.
    case DisplayTransform::Clockwise: // out(x, y) = in(y, h-1-x)
        x0 = 0, dxx = 0, dxy = 1, y0 = h - 1, dyx = -1, dyy = 0;
        break;
    case DisplayTransform::CounterClockwise: // out(x, y) = in(w-1-y, x)
        x0 = w - 1, dxx = 0, dxy = -1, y0 = 0, dyx = 1, dyy = 0;
        break;
    case DisplayTransform::Transpose: // out(x, y) = in(y, x)
        x0 = 0, dxx = 0, dxy = 1, y0 = 0, dyx = 1, dyy = 0;
        break;
    case DisplayTransform::AntiTranspose: // out(x, y) = in(w-1-y, h-1-x)
        x0 = w - 1, dxx = 0, dxy = -1, y0 = h - 1, dyx = -1, dyy = 0;
        break;
    case DisplayTransform::HalfTurn:
        x0 = w - 1, dxx = -1, y0 = h - 1, dyy = -1;
        break;
    case DisplayTransform::FlipHorizontal:
        x0 = w - 1, dxx = -1;
        break;
    case DisplayTransform::FlipVertical:
        y0 = h - 1, dyy = -1;
        break;
    }
    switch (src.bytesPerPixel()) {
    case 1:
        remap<1>(src, dst, x0, dxx, dxy, y0, dyx, dyy);
        break;
    case 3:
        remap<3>(src, dst, x0, dxx, dxy, y0, dyx, dyy);
        break;
    default:
        remap<4>(src, dst, x0, dxx, dxy, y0, dyx, dyy);
        break;
    }
}

int SquarePixelWidth(int w, int num, int den) {
    if (w <= 0 || num <= 0 || den <= 0 || num == den) return w;
    const double exact = static_cast<double>(w) * num / den;
    // Written as a negation so that the comparison also catches a NaN.
    if (!(exact < 16384.0)) return w; // an absurd ratio: keep the stored width
    // Halving, rounding and doubling gives an even width: 100 at 10:11 is 90.9, half of it rounds
    // to 45, and the result is 90.
    int even = static_cast<int>(std::nearbyint(exact / 2.0)) * 2;
    return even < 2 ? 2 : even;
}

} // namespace kv
