// The letterbox arithmetic of the preview: where a picture goes when it is scaled to the
// largest size of its own proportions that fits the display, with equal bars on the two
// other sides.
#pragma once

namespace kv {

// A rectangle by its edges; right and bottom are exclusive.
struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const IntRect&) const = default;
};

// The part of target that a picture of the proportions of `picture` fills. The picture
// spans the target in the direction in which it is relatively wider (the width when both
// are the same); the bars on the other two sides have the same thickness, half the spare
// room rounded to the nearest integer with halves to even, so the fitted side can be one
// pixel off the exact proportion. An empty picture or an empty target gives an empty
// rectangle at the target's top-left corner.
IntRect FitRect(const IntRect& picture, const IntRect& target);

} // namespace kv
