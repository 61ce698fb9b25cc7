// The picture format the user picked in the Format dialog and the options of each format,
// as plain values. The dialog fills them from its controls; the job, the capture and the
// writers read them. Kept apart from the writers so that the dialog and the animated GIF
// can use the values without pulling in any picture library.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imaging/picture.h"
#include "output/formats/picture_file_type.h"

namespace kv {

// The index of the Format dialog's list entry, 0 to 10, in the list's order. It is also
// the value kept under OutputFormat in Setup.ini, so an entry never changes its number.
enum class PictureFormat : int {
    Jpeg = 0,
    Bmp = 1,
    AnimatedGif = 2,
    StillGif = 3,
    Targa = 4,
    Tiff = 5,
    Pcx = 6,
    Png = 7,
    Icon = 8,
    WebP = 9,
    Avif = 10,
};

inline constexpr int kPictureFormatCount = 11;

// The options panel the Format dialog shows for a format; None: the format has no options.
enum class FormatPanel { None, Jpeg, Bmp, AnimatedGif, Targa, Tiff, Icon, WebP, Avif };

// Everything that is fixed about a format, declared once in the format table.
struct PictureFormatInfo {
    PictureFormat format;
    std::string_view listText;  // the dialog's list text, e.g. "JPEG Bitmap (*.jpg)"
    std::string_view extension; // without the dot, lower case, e.g. "jpg"
    std::string_view caption;   // the main window's format button, e.g. "JPG"
    std::string_view cliWord;   // the extractor's --format value, e.g. "jpg"
    // The writer's file type; none for the animated GIF, which the job assembles.
    std::optional<PictureFileType> fileType;
    FormatPanel panel;
};

// The format table, in the list's order (entry i is format i).
std::span<const PictureFormatInfo, kPictureFormatCount> pictureFormats();
// The table's entry of a format (the first for a value outside the list).
const PictureFormatInfo& pictureFormatInfo(PictureFormat format);

// The format for a list index; std::nullopt outside 0..10.
std::optional<PictureFormat> pictureFormatFromIndex(int index);
// The format the extractor's --format word names; std::nullopt for any other word.
std::optional<PictureFormat> pictureFormatFromCliWord(std::string_view word);
// The dialog's list text, e.g. "JPEG Bitmap (*.jpg)".
std::string_view pictureFormatListText(PictureFormat format);
// The file extension without the dot, lower case, e.g. "jpg".
std::string_view pictureFormatExtension(PictureFormat format);
// The caption of the main window's format button, e.g. "JPG".
std::string_view pictureFormatCaption(PictureFormat format);

enum class BmpDepth { BlackWhite, BlackWhiteDithered, Colors16, Colors256, TrueColor24 };
enum class TargaDepth { Monochrome, Colors256, TrueColor24 };
enum class TiffDepth { Monochrome, Colors256, TrueColor24 };
// In the order of the dialog's compression list (items 0-3).
enum class TiffCompression { None = 0, Lzw = 1, Jpeg = 2, Zip = 3 };
enum class IconDepth { Colors16, Colors256, TrueColor32 };
// In the order of the dialog's animated GIF quality list (items 0-6).
enum class GifQuality {
    Best = 0,
    Windows256 = 1,
    Netscape216 = 2,
    GrayScale = 3,
    Windows20 = 4,
    Windows4Gray = 5,
    Monochrome = 6,
};

// The AV1 encoder's speed for AVIF: slower gives fewer bytes for the same picture.
inline constexpr int kAvifSlowestSpeed = 0;
inline constexpr int kAvifFastestSpeed = 10;
inline constexpr int kAvifDefaultSpeed = 6;

// The default WebP and AVIF qualities: about JPEG quality 90's look on natural footage,
// with and without grain, in fewer bytes (bench/lossy_bench.sh): WebP at JPEG's PSNR and
// SSIM or better; AVIF at its PSNR or better, and its SSIM or better except under heavy
// grain. A quality the user sets is passed on unchanged.
inline constexpr int kWebpDefaultQuality = 89;
inline constexpr int kAvifDefaultQuality = 70;

// Every option of every format, with the defaults a fresh start of the program has.
struct FormatOptions {
    int jpegQuality = 90; // 1..100, handed to the JPEG encoder unchanged
    BmpDepth bmpDepth = BmpDepth::TrueColor24;
    TargaDepth targaDepth = TargaDepth::TrueColor24;
    bool targaCompression = false;
    TiffDepth tiffDepth = TiffDepth::TrueColor24;
    TiffCompression tiffCompression = TiffCompression::None;
    int iconSizePx = 32; // 16, 32 or 64
    IconDepth iconDepth = IconDepth::Colors256;
    bool iconTransparent = false;
    PaletteEntry iconTransparentColor{255, 255, 255};
    // Animated GIF: used by the GIF assembly, not by the still writers.
    GifQuality gifQuality = GifQuality::Best;
    bool gifDither = true;
    double gifDelaySeconds = 0.1;
    int webpQuality = kWebpDefaultQuality; // 1..100, lossy WebP only
    bool webpLossless = false;
    int avifQuality = kAvifDefaultQuality; // 1..100
    int avifSpeed = kAvifDefaultSpeed;     // kAvifSlowestSpeed..kAvifFastestSpeed
    // The time the picture was taken, for the EXIF block that JPEG, WebP and AVIF carry:
    // "YYYY:MM:DD HH:MM:SS" (DateTimeOriginal), optionally followed by "." and the digits
    // of the fraction of a second (SubSecTimeOriginal); UTC. Empty leaves it out. Set per
    // picture by the headless extractor only (ExifTimeStampText).
    std::string exifDateTimeOriginal;

    bool operator==(const FormatOptions&) const = default;
};

} // namespace kv
