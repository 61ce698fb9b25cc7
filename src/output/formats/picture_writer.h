// The one entry for writing a finished picture as a file: the job's still formats
// by PictureFormat, and every file type of the capture's save dialog by file type.
// Encoding happens in memory; the file is then replaced safely (safe_file.h), so a failed
// write never damages an existing picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/picture.h"
#include "imaging/ycc_picture.h"
#include "output/format_options.h"
#include "output/formats/picture_file_type.h"
#include "output/formats/safe_file.h"

namespace kv {

// The file type of a still format; std::nullopt for the animated GIF, which is assembled
// elsewhere.
std::optional<PictureFileType> pictureFileTypeFor(PictureFormat format);

// The file type named by the extension of `path` (case does not matter): jpg, jpeg, bmp,
// gif, tga, tif, tiff, pcx, png, ico, pxm, ppm, pgm, pbm, jp2, j2k, dcx, webp, avif. ".bmp" is the
// Windows bitmap. std::nullopt for anything else.
std::optional<PictureFileType> pictureFileTypeForPath(std::string_view path);

// Whether files of `format` with these options keep a picture's transparency: PNG, WebP,
// AVIF, and Targa and TIFF at 24-bit depth (TIFF not with JPEG compression). Other files
// drop the alpha of a picture (Picture::alpha) and store its colours as they are.
bool pictureFormatKeepsAlpha(PictureFormat format, const FormatOptions& options);

// Encodes `picture` (3 or 4 bytes per pixel BGR, or 1 byte per pixel with a palette,
// top row first) as a whole file in memory. Options that do not belong to `type` are
// ignored. Throws FileWriteError (with an empty path) when the picture cannot be encoded.
std::vector<uint8_t> encodePicture(const Picture& picture, PictureFileType type,
                                   const FormatOptions& options);

// Writes `picture` to `path` as `type`, replacing an existing file without asking.
// Throws FileWriteError naming the path and the reason; the old file is then untouched
// and no temporary file remains. `sync` as for writeFileReplacing.
void writePictureFile(const Picture& picture, const std::string& path, PictureFileType type,
                      const FormatOptions& options, FileSync sync = FileSync::Now);

// Writes a decoded 4:2:0 picture (YccPicture) as a JPEG file at options.jpegQuality;
// otherwise as writePictureFile.
void writeJpegFile(const YccPicture& picture, const std::string& path, const FormatOptions& options,
                   FileSync sync = FileSync::Now);

// The job's writer: `format` is any still format (not AnimatedGif, which throws
// std::invalid_argument). Otherwise as writePictureFile.
void WritePicture(const Picture& picture, const std::string& path, PictureFormat format,
                  const FormatOptions& options, FileSync sync = FileSync::Now);

} // namespace kv
