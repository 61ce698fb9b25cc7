// What the decoder's source files share: ff_decoder.cpp (opening and decoding),
// ff_decoder_input.cpp (which stream, its span and origin), ff_decoder_seek.cpp and
// ff_decoder_picture.cpp (copying the picture out). Not for use outside them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/ff_loader.h"

namespace kv::decoder_parts {

inline constexpr const char* kClass = "TFFDecoder";
// Probing and picture-size bounds: enough for any real file, small enough that a hostile
// header cannot make the program read or allocate without limit.
inline constexpr int64_t kMaxPixels = 8192LL * 8192LL;

std::string format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Every demuxer FFmpeg offers but those that read other files, URLs or devices named
// inside the file, or run code, as a format_whitelist value.
const std::string& allowedDemuxers();

// The sample aspect ratio a stream's pictures are shown with: the container's when it
// states one, else the codec's.
AVRational sampleAspectOf(const AVStream* st);

// The width a w x h picture is shown at with square pixels; the stored width when the
// ratio would make the picture larger than any real video (a hostile header).
int squareWidth(int w, int h, AVRational sar);

// Whether pictures of this pixel format carry transparency.
bool formatHasAlpha(int format);

} // namespace kv::decoder_parts
