// The hostile inputs the fixture step makes, with what loading each must end in. Shared
// by the core and the window tests.
#pragma once

#include <ostream>

namespace kv::test {

// What loading a file must end in.
enum class Expect {
    Refused, // "Fail to recognize the video format!": the open or the clip facts fail
    Video,   // a video loads and its pictures can be taken
    Audio,   // loads without a video stream: width and height -1
    Either,  // cut at a point where some containers still read: either of the first two
};

struct Case {
    const char* name;
    Expect expect;
};

// Test names show the file, not the bytes of the case.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

inline constexpr Case kCases[] = {
    // The index of an ordinary MP4 is at its end: any cut loses it.
    {"clip.cut1.mp4", Expect::Refused},
    {"clip.cut10.mp4", Expect::Refused},
    {"clip.cut50.mp4", Expect::Refused},
    {"clip.cut90.mp4", Expect::Refused},
    {"clip.cut99.mp4", Expect::Either}, // only the index's last bytes are missing
    {"eight_bytes.mp4", Expect::Refused},
    // With the index first, a cut file still loads and the pictures that exist are read.
    {"faststart.cut10.mp4", Expect::Either},
    {"faststart.cut30.mp4", Expect::Either}, // loads, but holds no whole picture
    {"faststart.cut60.mp4", Expect::Video},
    {"faststart.cut95.mp4", Expect::Video},
    {"stream.cut5.ts", Expect::Either},
    {"stream.cut50.ts", Expect::Video},
    {"stream.cut95.ts", Expect::Video},
    {"random_small.avi", Expect::Refused},
    {"random_after_ftyp.mp4", Expect::Refused},
    {"zero.mp4", Expect::Refused},
    // Playlists, disguised and under their own names: never followed.
    {"concat_disguised.mp4", Expect::Refused},
    {"list.ffconcat", Expect::Refused},
    {"hls_disguised.mp4", Expect::Refused},
    {"list.m3u8", Expect::Refused},
    {"dash_disguised.mp4", Expect::Refused},
    {"list.mpd", Expect::Refused},
    {"session.sdp", Expect::Refused},
    // Sequence patterns in names are read as the file itself.
    {"shot%03d.png", Expect::Refused}, // a still picture has no duration
    {"clip%d.mp4", Expect::Video},
    // Headers claiming 100000 x 100000 (and 16000 x 16000) pixels.
    {"huge.y4m", Expect::Refused},
    {"big16k.y4m", Expect::Refused},
    {"huge.png", Expect::Refused},
    // An elementary stream states no length: it is counted. Audio only, still pictures.
    {"raw.h264", Expect::Video},
    {"audio.wav", Expect::Audio},
    {"still.png", Expect::Refused},
    {"still.jpg", Expect::Refused},
};

} // namespace kv::test
