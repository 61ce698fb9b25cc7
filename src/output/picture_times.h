// Times that name and stamp the headless extractor's pictures: the picture's time in the
// video as part of a file name, and the wall-clock time a picture was taken (the video's
// creation time plus the picture's time) for the EXIF block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/format_options.h"

namespace kv {

// "hh-mm-ss.mmm": a time in microseconds rounded to the nearest millisecond; hours do not
// wrap (100 hours give "100-00-00.000"); negative times count as 0.
std::string PictureTimeText(int64_t timeUs);

// The path of the picture at `timeUs` in the video: OutputPicsDirectory(outputFolder) +
// base + "_" + PictureTimeText(timeUs) + "." + extension, base as BuildOutputName makes it.
// The animated GIF keeps its one name (BuildOutputName's).
std::string BuildOutputNameAtTime(const std::string& outputFolder, const std::string& videoPath,
                                  int64_t timeUs, PictureFormat format);

// A container's creation time ("2024-03-05T14:07:09.250000Z", "2024-03-05 14:07:09",
// with an optional "+hh:mm"/"-hh:mm" zone; no zone is UTC) as microseconds since
// 1970-01-01 UTC. std::nullopt when the text is not such a time.
std::optional<int64_t> ParseCreationTime(const std::string& text);

// The EXIF date-time text "YYYY:MM:DD HH:MM:SS" of a UTC time in microseconds since
// 1970-01-01 (fractions of a second are dropped). Empty for years outside 1..9999.
std::string ExifDateTimeText(int64_t unixUs);

// The same followed by "." and the milliseconds ("YYYY:MM:DD HH:MM:SS.mmm"), so that
// pictures less than a second apart carry different times. Empty for years outside 1..9999.
std::string ExifTimeStampText(int64_t unixUs);

} // namespace kv
