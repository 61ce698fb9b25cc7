// FitRect in double arithmetic, in the order of its definition, so that the rounding of
// the bars comes out the same for every size.
#include "preview/fit_rect.h"

#include <cmath>

namespace kv {

namespace {

// Halves to even (the default rounding mode).
int roundBar(double value) {
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

IntRect FitRect(const IntRect& picture, const IntRect& target) {
    if (picture.width() <= 0 || picture.height() <= 0 || target.width() <= 0 ||
        target.height() <= 0)
        return {target.left, target.top, target.left, target.top};

    const double sx = static_cast<double>(picture.width()) / target.width();
    const double sy = static_cast<double>(picture.height()) / target.height();
    IntRect result = target;
    if (sx >= sy) {
        const int bar = roundBar((target.height() - picture.height() / sx) / 2.0);
        result.top = target.top + bar;
        result.bottom = target.bottom - bar;
    } else {
        const int bar = roundBar((target.width() - picture.width() / sy) / 2.0);
        result.left = target.left + bar;
        result.right = target.right - bar;
    }
    return result;
}

} // namespace kv
