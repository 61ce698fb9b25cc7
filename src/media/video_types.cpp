#include "media/video_types.h"

#include <algorithm>
#include <cctype>

namespace kv {
namespace {

// Containers the decoder reads a video stream from (its refused demuxers aside), by the
// extensions they are usually saved under.
constexpr std::string_view kVideoExtensions[] = {
    "3g2",  "3gp", "asf", "avi",  "divx", "dv",  "dvr-ms", "f4v",  "flv",  "gif", "m1v",
    "m2ts", "m2v", "m4v", "mkv",  "mov",  "mp2", "mp4",    "mpe",  "mpeg", "mpg", "mts",
    "mxf",  "ogv", "rm",  "rmvb", "swf",  "ts",  "vob",    "webm", "wm",   "wmv", "y4m",
};

} // namespace

std::span<const std::string_view> VideoExtensions() {
    return kVideoExtensions;
}

bool HasVideoExtension(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || fileName.find('/', dot) != std::string::npos)
        return false;
    std::string ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kVideoExtensions), std::end(kVideoExtensions), ext) !=
           std::end(kVideoExtensions);
}

} // namespace kv
