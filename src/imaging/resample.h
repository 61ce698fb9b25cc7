// The size pictures are written at and the resampling to it. The Size dialog holds the
// choice in its controls; the UI copies them into a SizeChoice, and the capture and the
// extraction job bring each picture to OutputSize before the effect is applied.
#pragma once

#include <string>
#include <string_view>

#include "imaging/picture.h"

namespace kv {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The interpolation filters by their item index in the Size dialog's list.
enum class ResampleFilter {
    Smooth = 0,   // cubic B-spline, support radius 2
    Sharpen = 1,  // Lanczos-3 windowed sinc, support radius 3
    Sawtooth = 2, // nearest neighbour
};

enum class SizeMode { Original, UserDefined };

// The state of the Size dialog that decides the output size: which radio button is
// checked, the two fields' texts as they stand, and the filter.
struct SizeChoice {
    SizeMode mode = SizeMode::Original;
    std::string widthText = "0";
    std::string heightText = "0";
    ResampleFilter filter = ResampleFilter::Sharpen;
};

// The largest output the resampler makes: no picture writer takes a side beyond 32767,
// and the pixel bound keeps a mistyped size from exhausting the memory.
inline constexpr int kMaxResampleSide = 32767;
inline constexpr long long kMaxResamplePixels = 1LL << 28;

// A size field read as a decimal integer: an optional sign and digits, nothing else, in
// the range of int. Any other text gives invalidValue.
int sizeFieldValue(std::string_view text, int invalidValue);

// The size pictures are written at: the video's own size for "Original Size", otherwise
// the two fields read as integers (1 for a text that is not one). May hold 0 (keep the
// picture's own side) or a negative number (refused by the resampler).
PictureSize OutputSize(const SizeChoice& choice, PictureSize videoSize);

// The source resampled to target with the filter, stretched to exactly that size. A
// target side of 0 keeps the source's side, and a side that stays as it was is copied,
// not filtered. The source has 1, 3 or 4 bytes per pixel; 1-byte (palette) pictures are
// always sampled by nearest neighbour and keep their palette. Returns an empty picture
// when the source is empty or the target has a negative side, a side beyond
// kMaxResampleSide or more than kMaxResamplePixels pixels. Thread-safe; may throw
// std::bad_alloc.
Picture ResamplePicture(const Picture& source, PictureSize target, ResampleFilter filter);

// The resampling step of the capture and of the job: when OutputSize differs from the
// video's size, replaces the picture by ResamplePicture(picture, OutputSize, filter);
// otherwise leaves it alone. False (picture unchanged) when the resampler refuses the size.
bool ResampleToOutput(Picture& picture, const SizeChoice& choice, PictureSize videoSize);

} // namespace kv
