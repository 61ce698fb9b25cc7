// The fixed texts that belong to each picture format.
#include "output/format_options.h"

#include <array>

namespace kv {
namespace {

struct FormatTexts {
    std::string_view listText;
    std::string_view extension;
    std::string_view caption;
};

constexpr std::array<FormatTexts, kPictureFormatCount> kTexts{{
    {"JPEG Bitmap (*.jpg)", "jpg", "JPG"},
    {"Windows Bitmap (*.bmp)", "bmp", "BMP"},
    {"Animated GIF (*.gif)", "gif", "Animated GIF"},
    {"Still GIF (*.gif)", "gif", "Still GIF"},
    {"Targa Bitmap (*.tga)", "tga", "TGA"},
    {"TIFF Bitmap (*.tif)", "tif", "TIF"},
    {"PaintBrush (*.pcx)", "pcx", "PCX"},
    {"Portable Network Graphics (*.png)", "png", "PNG"},
    {"Windows Icon (*.ico)", "ico", "ICO"},
    {"WebP (*.webp)", "webp", "WebP"},
    {"AVIF (*.avif)", "avif", "AVIF"},
}};

const FormatTexts& textsOf(PictureFormat format) {
    const int index = static_cast<int>(format);
    return kTexts[index >= 0 && index < kPictureFormatCount ? index : 0];
}

} // namespace

std::optional<PictureFormat> pictureFormatFromIndex(int index) {
    if (index < 0 || index >= kPictureFormatCount) return std::nullopt;
    return static_cast<PictureFormat>(index);
}

std::string_view pictureFormatListText(PictureFormat format) {
    return textsOf(format).listText;
}
std::string_view pictureFormatExtension(PictureFormat format) {
    return textsOf(format).extension;
}
std::string_view pictureFormatCaption(PictureFormat format) {
    return textsOf(format).caption;
}

} // namespace kv
