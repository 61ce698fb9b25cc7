// The EXIF block every photo-like file we write carries: it names the camera make, model
// and software as the program, and, when asked, the time the picture was taken. Built once per
// process with libexif. Internal to the output folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv::detail {

// The JPEG APP1 payload: "Exif\0\0" followed by the TIFF structure.
const std::vector<uint8_t>& exifBlock();

// The TIFF structure alone (from its "II*\0" header on), as WebP's EXIF chunk and AVIF's
// Exif item hold it.
std::span<const uint8_t> exifTiffData();

// The same block with the time the picture was taken added to the Exif IFD:
// `dateTimeOriginal` is "YYYY:MM:DD HH:MM:SS" in UTC (DateTimeOriginal, with
// OffsetTimeOriginal "+00:00"), optionally followed by "." and the digits of the fraction
// of a second (SubSecTimeOriginal). Empty gives exifBlock() itself. Built anew for each
// call.
std::vector<uint8_t> exifBlockWithDate(const std::string& dateTimeOriginal);

// The TIFF structure of `block` (an exifBlock-shaped APP1 payload).
std::span<const uint8_t> exifTiffPart(std::span<const uint8_t> block);

} // namespace kv::detail
