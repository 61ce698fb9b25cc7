// The file types the program offers as videos: the open dialog's "All Media" filter and
// the extractor's folder scan list the same ones. The decoder itself goes by a file's
// content, not its name; this list only decides what is offered.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kv {

// The video file extensions, lower case, without the dot.
std::span<const std::string_view> VideoExtensions();

// Whether a file name ends in "." and one of VideoExtensions(), in any letter case.
bool HasVideoExtension(const std::string& fileName);

} // namespace kv
