// The format table: what is fixed about each picture format.
#include "output/format_options.h"

namespace kv {
namespace {

using F = PictureFormat;
using T = PictureFileType;
using P = FormatPanel;

// The two GIF rows share the extension "gif", so only the enum value, list text, caption and
// command-line word tell them apart. The array size is fixed: a surplus row fails to compile,
// while a missing one is filled with zeros.
constexpr PictureFormatInfo kFormats[kPictureFormatCount] = {
    {F::Jpeg, "JPEG Bitmap (*.jpg)", "jpg", "JPG", "jpg", T::Jpeg, P::Jpeg},
    {F::Bmp, "Windows Bitmap (*.bmp)", "bmp", "BMP", "bmp", T::Bmp, P::Bmp},
    {F::AnimatedGif, "Animated GIF (*.gif)", "gif", "Animated GIF", "agif", std::nullopt,
     P::AnimatedGif},
    {F::StillGif, "Still GIF (*.gif)", "gif", "Still GIF", "gif", T::Gif, P::None},
    {F::Targa, "Targa Bitmap (*.tga)", "tga", "TGA", "tga", T::Targa, P::Targa},
    {F::Tiff, "TIFF Bitmap (*.tif)", "tif", "TIF", "tif", T::Tiff, P::Tiff},
    {F::Pcx, "PaintBrush (*.pcx)", "pcx", "PCX", "pcx", T::Pcx, P::None},
    {F::Png, "Portable Network Graphics (*.png)", "png", "PNG", "png", T::Png, P::None},
    {F::Icon, "Windows Icon (*.ico)", "ico", "ICO", "ico", T::Icon, P::Icon},
    {F::WebP, "WebP (*.webp)", "webp", "WebP", "webp", T::WebP, P::WebP},
    {F::Avif, "AVIF (*.avif)", "avif", "AVIF", "avif", T::Avif, P::Avif},
};

// Entry i is format i: the list index, the value kept in Setup.ini, is the enum's value.
constexpr bool inListOrder() {
    for (int i = 0; i < kPictureFormatCount; ++i)
        if (static_cast<int>(kFormats[i].format) != i) return false;
    return true;
}
// A row left out at the end has format 0, so it would fail here at compile time: entry 10 would
// hold 0, not 10.
static_assert(inListOrder(), "the format table is in the list's order");

} // namespace

std::span<const PictureFormatInfo, kPictureFormatCount> pictureFormats() {
    return kFormats;
}

const PictureFormatInfo& pictureFormatInfo(PictureFormat format) {
    const int index = static_cast<int>(format);
    // The enum can hold any int, so the index is checked before the array is read; -1 or 11 gives
    // the JPEG row.
    return kFormats[index >= 0 && index < kPictureFormatCount ? index : 0];
}

std::optional<PictureFormat> pictureFormatFromIndex(int index) {
    if (index < 0 || index >= kPictureFormatCount) return std::nullopt;
    // Unlike pictureFormatInfo, an index such as 11 has already been turned away here rather than
    // mapped to JPEG.
    return static_cast<PictureFormat>(index);
}

std::optional<PictureFormat> pictureFormatFromCliWord(std::string_view word) {
    // The match is exact and case-sensitive: "agif" gives AnimatedGif, "gif" gives StillGif, "JPG"
    // gives nothing.
    for (const PictureFormatInfo& f : kFormats)
        if (f.cliWord == word) return f.format;
    return std::nullopt;
}

std::string_view pictureFormatListText(PictureFormat format) {
    // The view points into a string literal, so it stays valid after the call.
    return pictureFormatInfo(format).listText;
}
std::string_view pictureFormatExtension(PictureFormat format) {
    return pictureFormatInfo(format).extension;
}
std::string_view pictureFormatCaption(PictureFormat format) {
    return pictureFormatInfo(format).caption;
}

} // namespace kv
