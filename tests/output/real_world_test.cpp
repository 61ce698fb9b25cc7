// The extraction job over real-world shapes of video: demuxers whose seeks land late
// (MPEG-TS and program stream with B-frames, an MP4 cut with an edit list), a long
// key-frame interval, rotation, anamorphic pixels, portrait and odd widths, 10 bits and
// HDR. Each written picture must be the picture the stream's own time stamps call for,
// upright and at display size. The wanted pictures come from the fixture's side file
// (NAME.frames, made by ffprobe and ffmpeg, see tools/make_fixtures.sh), never from our
// decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "output/batch_run.h"
#include "output/extraction_job.h"
#include "output/output_naming.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

using test::StreamPicture;
using test::streamPictures;

struct QuietHost : JobHost {
    bool progress(const JobProgress&) override { return true; }
    OverwriteReply askOverwrite(const std::string&) override { return {}; }
};

// The index of the first picture whose time is at or after t; -1 past the last.
int pictureAtOrAfter(const std::vector<StreamPicture>& pictures, int64_t t) {
    for (const StreamPicture& p : pictures)
        if (p.timeUs >= t) return p.index;
    return -1;
}

// A range of the job: from startUs to endUs at rate pictures per second, which writes
// count pictures: every start + k / rate at or before the end, but before the video's own
// end. 1/rate is a whole number of microseconds, or nth > 0: the rate is the stream's own
// frame rate divided by nth as people type it (29.97), and picture k is frame k * nth.
struct Range {
    int64_t startUs;
    int64_t endUs;
    double rate;
    int count;
    int nth = 0;
};

std::ostream& operator<<(std::ostream& os, const Range& r) {
    return os << r.startUs << ".." << r.endUs << " us at " << r.rate << "/s";
}

struct Written {
    JobResult result;
    int filesInFolder = 0;
    std::vector<Picture> pictures; // read back, in pass order
};

// Runs the job as kestrova-extract does (load, facts, seek to the start, run) and reads
// back the files of the range's count of pictures (null where a file is missing). JPEG
// pictures at the video's own size are written from the decoder's planes, the other
// formats from a BGR copy: both must give the same frames.
Written runJob(const std::string& clip, const Range& range,
               PictureFormat format = PictureFormat::Bmp) {
    Written w;
    test::TempDir dir;
    TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(test::fixture(clip))) << decoder.LastErrMsg();
    ClipState state;
    FillClipFacts(decoder, state);
    state.RangeStartUs = range.startUs;
    state.RangeEndUs = range.endUs;
    JobSettings settings;
    settings.outputFolder = dir.path().string();
    settings.videoPath = clip;
    settings.format = format;
    settings.imagesPerSecond = range.rate;
    QuietHost host;
    SeekDecodeForward(decoder, state, range.startUs, nullptr);
    w.result = RunExtraction(decoder, state, settings, host);

    const fs::path folder = dir.path() / "OutputPics";
    if (fs::is_directory(folder))
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
            ++w.filesInFolder;
    for (int k = 0; k < range.count; ++k) {
        const std::string name =
            BuildOutputName(settings.outputFolder, clip, k, range.count, settings.format);
        TFFDecoder reader;
        Picture p;
        if (reader.LoadFile(name) && reader.Decode()) reader.CopyToBitmap(p);
        w.pictures.push_back(std::move(p));
    }
    return w;
}

struct ClipCase {
    const char* file;
    int displayWidth; // upright, square pixels
    int displayHeight;
    std::vector<Range> ranges;
    // A picture stamped this much before a wanted time is at it: a tick of a millisecond
    // time base (Matroska, FLV, WebM).
    int64_t toleranceUs = 0;
};

std::ostream& operator<<(std::ostream& os, const ClipCase& c) {
    return os << c.file;
}

// Ranges for 8 s clips with a key frame every second (or fewer): a start inside the first
// key-frame interval, one at 0, a middle range, and a rate at which the job seeks for
// every picture.
std::vector<Range> longClipRanges() {
    return {{500000, 2500000, 2, 5},
            {0, 1000000, 5, 6},
            {3300000, 5300000, 5, 11},
            {200000, 8000000, 0.25, 2}};
}
// Ranges for clips of 1 or 2 s.
std::vector<Range> shortClipRanges(int64_t durationUs) {
    if (durationUs <= 1000000) return {{100000, 900000, 5, 5}, {500000, 900000, 10, 5}};
    return {{300000, 1300000, 2, 3}, {0, 600000, 5, 4}, {1100000, 1900000, 5, 5}};
}

const ClipCase kClips[] = {
    // x264's default interval: the only key frames are pictures 0 and 250 (10 s).
    {"longgop.mp4",
     160,
     120,
     {{3300000, 5300000, 2, 5},
      {9500000, 11500000, 5, 11},
      {200000, 11800000, 0.25, 3},
      {0, 12000000, 0.2, 3}}},
    {"ts_bframes_onekey.ts", 160, 120, longClipRanges()},
    {"ts_bframes_gop25.ts", 160, 120, longClipRanges()},
    {"ts_hevc_bframes.ts", 160, 120, longClipRanges()},
    {"mpeg2_bframes.vob", 320, 240,
     [] {
         // Every frame to the last: the stated length is 7.88 s.
         std::vector<Range> r = longClipRanges();
         r.push_back({0, 8000000, 25, 200, 1});
         return r;
     }()},
    // Program streams whose last packets carry no time: every frame to the last.
    {"ps_h264_bframes.mpeg", 160, 120, {{0, 3200000, 25, 80, 1}, {2000000, 3200000, 5, 6}}},
    {"ps_mpeg1.mpeg", 160, 120, {{0, 2000000, 25, 50, 1}, {1000000, 2000000, 5, 5}}},
    // Cut at 1.2 s of a clip with key frames every 2 s: the first picture shown is 30.
    {"editlist.mp4", 160, 120, longClipRanges()},
    {"rotate90.mp4", 160, 120, longClipRanges()},
    {"rotate180.mp4", 160, 120, longClipRanges()},
    {"sar64x45.mp4", 1024, 576, shortClipRanges(2000000)},
    {"sar16x15.mp4", 768, 480, shortClipRanges(2000000)},
    {"sar_container.mp4", 854, 480, shortClipRanges(2000000)}, // the container's ratio
    {"portrait.mp4", 1080, 1920, shortClipRanges(1000000)},
    {"width184.mp4", 184, 104, shortClipRanges(1000000)},
    {"width218.mp4", 218, 122, shortClipRanges(1000000)},
    {"width300.mp4", 300, 170, shortClipRanges(1000000)},
    {"width426.mp4", 426, 240, shortClipRanges(1000000)},
    {"hevc10.mp4", 320, 240, {{300000, 1300000, 2, 3}, {1100000, 3100000, 5, 11}}},
    {"hdr_pq.mp4", 320, 240, shortClipRanges(1000000)},
    {"hdr_hlg.mp4", 320, 240, shortClipRanges(1000000)},
    // The second ring. Old containers read from their start: AVI with B-frames (no
    // presentation times: its pictures count from the first one's), MPEG-4 Part 2 with
    // key frames 12 s apart, MJPEG, FLV, an animated GIF.
    {"avi_h264.avi", 160, 120, {{0, 1000000, 5, 6}, {0, 3000000, 25, 75, 1}}},
    {"avi_asp.avi",
     160,
     120,
     {{0, 1000000, 5, 6}, {0, 1960000, 25, 50, 1}, {11900000, 12500000, 5, 4}}},
    {"avi_mjpeg.avi", 160, 120, {{0, 1000000, 5, 6}, {0, 3000000, 25, 75, 1}}},
    // MPEG-1: its decoder hands each picture out a packet late, and AVI states one time a
    // picture.
    {"avi_mpeg1.avi", 160, 120, {{0, 2000000, 5, 10}, {0, 2000000, 25, 50, 1}}},
    // Its stated length ends where its last picture starts: that picture too.
    {"wtv_mpeg4.wtv", 160, 120, {{0, 2000000, 25, 50, 1}, {1000000, 2000000, 10, 10}}},
    // A recording from 7 s: 2 s long, not 8.96.
    {"wtv_late.wtv", 160, 120, {{0, 2000000, 5, 10}, {0, 2000000, 25, 50, 1}}},
    {"flv_h264.flv", 160, 120, {{0, 1000000, 5, 6}, {0, 3000000, 25, 75, 1}}, 1000},
    {"flv_flv1.flv", 160, 120, {{0, 1000000, 5, 6}, {1000000, 3000000, 25, 50, 1}}, 1000},
    // At 25 per second the times after the last frame (1.9 s) have no picture.
    {"anim.gif", 160, 120, {{0, 2000000, 10, 20, 1}, {0, 2000000, 25, 48}}, 10000},
    // 40 ms frames with pauses: every picture to the last frame at 3.29 s.
    {"vfr.gif", 160, 120, {{0, 3330000, 10, 34}, {3000000, 3330000, 25, 8}}, 10000},
    // Rates above and equal to the frame rate, and a variable rate with pauses.
    {"fps10.mp4", 160, 120, {{0, 3000000, 25, 73}, {500000, 1500000, 40, 41}}},
    {"rate2997.mp4", 160, 120, {{0, 6000000, 29.97, 180, 1}, {0, 6000000, 5.994, 36, 5}}},
    {"vfr.mp4", 160, 120, {{0, 4400000, 25, 111}, {800000, 2600000, 10, 19}}},
    // No stated length: written live, a raw stream (its frames are counted).
    {"live.webm", 160, 120, {{0, 3000000, 25, 75, 1}, {1000000, 2000000, 5, 6}}, 1000},
    {"live.mkv", 160, 120, {{0, 3000000, 25, 75, 1}, {1000000, 2000000, 5, 6}}, 1000},
    {"rawbands.h264", 160, 120, {{0, 2000000, 25, 50, 1}, {300000, 1300000, 5, 6}}},
    {"rawbands2997.h264", 160, 120, {{0, 3000000, 29.97, 90, 1}, {500000, 2500000, 5, 11}}},
    // Its packets after the first two carry no time: every picture at its own frame.
    {"rawbands.m1v",
     160,
     120,
     {{0, 2000000, 5, 10}, {1000000, 2000000, 10, 10}, {0, 2000000, 25, 50, 1}}},
    // No packet carries a time, and B-frames.
    {"rawbands.m2v", 160, 120, {{0, 2000000, 25, 50, 1}, {300000, 1300000, 5, 6}}},
    // Raw MPEG-4 with one key frame: the parser's times start again wherever a seek lands.
    {"rawlonggop.m4v", 160, 120, {{3300000, 6300000, 2, 7}, {0, 1000000, 25, 26, 1}}},
    // From -0.5 s, its length stated as its end time: every picture to the last frame.
    {"negstart.wmv", 160, 120, {{0, 2000000, 5, 10}, {1000000, 2000000, 25, 25, 1}}},
    // Time stamps from 3600 s on: 3 s long, not 3603.
    {"late.mp4", 160, 120, {{0, 3000000, 5, 15}, {1000000, 2000000, 25, 26}}},
    {"late.mkv", 160, 120, {{0, 3000000, 5, 15}, {1000000, 2000000, 25, 26}}, 1000},
    {"oneframe.mp4", 160, 120, {{0, 40000, 1, 1}, {0, 40000, 25, 1}}},
    {"oneframe.vob", 160, 120, {{0, 40000, 1, 1}, {0, 40000, 25, 1}}},
};

class RealWorld : public ::testing::TestWithParam<ClipCase> {
protected:
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }
};

TEST_P(RealWorld, EveryPictureIsTheOneItsTimeCallsForUprightAtDisplaySize) {
    const ClipCase& c = GetParam();
    const std::vector<StreamPicture> stream = streamPictures(c.file);
    ASSERT_FALSE(stream.empty());
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Jpeg})
        for (const Range& range : c.ranges) {
            SCOPED_TRACE(::testing::Message()
                         << range << (format == PictureFormat::Jpeg ? " JPEG" : " BMP"));
            const Written w = runJob(c.file, range, format);
            EXPECT_EQ(w.result.end, JobEnd::Finished);
            EXPECT_EQ(w.result.written, range.count);
            EXPECT_EQ(w.filesInFolder, range.count);
            const int64_t stepUs = static_cast<int64_t>(1000000 / range.rate);
            for (size_t n = 0; n < w.pictures.size(); ++n) {
                const Picture& p = w.pictures[n];
                const int64_t wanted = range.startUs + static_cast<int64_t>(n) * stepUs;
                int expected = pictureAtOrAfter(stream, wanted - c.toleranceUs);
                if (range.nth > 0) {
                    const size_t first = static_cast<size_t>(
                        std::find_if(stream.begin(), stream.end(),
                                     [&](const StreamPicture& s) {
                                         return s.timeUs >= range.startUs - c.toleranceUs;
                                     }) -
                        stream.begin());
                    const size_t at = first + n * static_cast<size_t>(range.nth);
                    expected = at < stream.size() ? stream[at].index : -1;
                }
                ASSERT_GE(expected, 0) << "the table wants a time past the clip's end";
                EXPECT_EQ(p.width(), c.displayWidth) << "pass " << n;
                EXPECT_EQ(p.height(), c.displayHeight) << "pass " << n;
                EXPECT_EQ(test::frameIndexOf(p), expected)
                    << "pass " << n << " wants " << wanted << " us";
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Clips, RealWorld, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The colour at (x, y) of a picture, as red, green, blue.
struct Rgb {
    int r, g, b;
};
Rgb colourAt(const Picture& p, int x, int y) {
    const uint8_t* px = p.pixel(x, y);
    return {px[2], px[1], px[0]};
}

// A picture taken from each clip through the job, read back.
Picture onePicture(const std::string& clip) {
    Written w = runJob(clip, {200000, 400000, 5, 1});
    EXPECT_EQ(w.pictures.size(), 1u) << clip;
    return w.pictures.empty() ? Picture() : w.pictures[0];
}

// The matrix a clip states wins over the guess from its size: BT.709 at 320x240 and
// BT.601 at 1280x720, both (192,48,32) coded losslessly.
TEST(RealWorldColour, StatedMatrixWinsOverTheSizeGuess) {
    ASSERT_TRUE(test::loadLibraries());
    for (const char* clip : {"tagged709_sd.mp4", "tagged601_hd.mp4"}) {
        const Picture p = onePicture(clip);
        ASSERT_FALSE(p.isNull()) << clip;
        const Rgb c = colourAt(p, p.width() / 2, p.height() / 2);
        EXPECT_NEAR(c.r, 192, 4) << clip;
        EXPECT_NEAR(c.g, 48, 4) << clip;
        EXPECT_NEAR(c.b, 32, 4) << clip;
    }
}

// HDR clips are tone-mapped to about the SDR picture they were made from (mid grey and
// (192,48,32) at SDR white = 100 nits): mid grey stays mid grey, the colour keeps its
// saturation. An untouched PQ or HLG signal shown as SDR gives a grey near 85 and a
// washed-out colour.
TEST(RealWorldColour, HdrIsToneMappedNearItsSdrSource) {
    ASSERT_TRUE(test::loadLibraries());
    for (const char* clip : {"hdr_pq.mp4", "hdr_hlg.mp4"}) {
        const Picture p = onePicture(clip);
        ASSERT_FALSE(p.isNull()) << clip;
        const Rgb grey = colourAt(p, p.width() / 4, p.height() / 6);
        EXPECT_NEAR(grey.r, 128, 25) << clip;
        EXPECT_NEAR(grey.g, 128, 25) << clip;
        EXPECT_NEAR(grey.b, 128, 25) << clip;
        const Rgb red = colourAt(p, 3 * p.width() / 4, p.height() / 6);
        EXPECT_NEAR(red.r, 192, 40) << clip;
        EXPECT_NEAR(red.g, 48, 40) << clip;
        EXPECT_NEAR(red.b, 32, 40) << clip;
        EXPECT_GE(red.r - red.g, 100) << clip << ": the colour is washed out";
    }
}

} // namespace

namespace {

// One video through the headless run (open, stream, facts, range, job), as kestrova-extract
// does it, into a fresh folder.
struct Extracted {
    test::TempDir dir;
    VideoOutcome out;
    std::vector<int> frames; // the frame each written picture shows, in name order
};

void extract(Extracted& run, const std::string& clip, double rate,
             std::optional<int64_t> endUs = {}, std::optional<int> stream = {}) {
    VideoRequest request;
    request.settings.outputFolder = run.dir.path().string();
    request.settings.videoPath = test::fixture(clip);
    request.settings.format = PictureFormat::Bmp;
    request.settings.imagesPerSecond = rate;
    request.endUs = endUs;
    request.streamIndex = stream;
    run.out = ExtractVideo(request);
    std::vector<fs::path> files;
    const fs::path folder = run.dir.path() / "OutputPics";
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        TFFDecoder reader;
        Picture p;
        run.frames.push_back(reader.LoadFile(file.string()) && reader.Decode() &&
                                     reader.CopyToBitmap(p)
                                 ? test::frameIndexOf(p)
                                 : -1);
    }
}

} // namespace

// A file cut short gives the pictures its data holds, each the right one, and counts the
// rest as missing; none is made up from the last picture.
TEST(SecondRing, ACutShortFileCountsWhatItCannotGive) {
    ASSERT_TRUE(test::loadLibraries());
    const std::vector<StreamPicture> stream = streamPictures("cutshort.mp4");
    ASSERT_FALSE(stream.empty());
    Extracted run;
    extract(run, "cutshort.mp4", 1); // its index says 10 s
    const int have = static_cast<int>(stream.back().timeUs / 1000000) + 1;
    EXPECT_EQ(run.out.status, VideoStatus::Missing);
    EXPECT_EQ(run.out.job.written, have);
    EXPECT_EQ(run.out.job.failed, 10 - have);
    ASSERT_EQ(static_cast<int>(run.frames.size()), have);
    for (int k = 0; k < have; ++k)
        EXPECT_EQ(run.frames[k], pictureAtOrAfter(stream, k * 1000000LL)) << k;
}

// Two transport streams joined: the second's times start again, its pictures follow on.
TEST(SecondRing, PicturesFollowOnPastATimeStampJump) {
    ASSERT_TRUE(test::loadLibraries());
    Extracted run;
    extract(run, "joined.ts", 1, 6000000);
    EXPECT_EQ(run.out.status, VideoStatus::Done) << run.out.reason;
    EXPECT_EQ(run.frames, (std::vector<int>{0, 25, 50, 75, 100, 125}));
}

// The stream a player shows: not a preview track that comes first, the Matroska default;
// another one on request; a cover picture is no video.
TEST(SecondRing, TheMainVideoStreamIsTheOnePlayersShow) {
    ASSERT_TRUE(test::loadLibraries());
    struct Case {
        const char* clip;
        std::optional<int> stream;
        int width, height, streamIndex;
    } cases[] = {
        {"twostreams.mp4", {}, 160, 120, 1},
        {"twostreams.mp4", 0, 96, 72, 0},
        {"defaultsecond.mkv", {}, 128, 96, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        Extracted run;
        extract(run, c.clip, 1, {}, c.stream);
        EXPECT_EQ(run.out.status, VideoStatus::Done) << run.out.reason;
        EXPECT_EQ(run.out.streamIndex, c.streamIndex);
        EXPECT_EQ(run.out.clip.VideoWidth, c.width);
        EXPECT_EQ(run.out.clip.VideoHeight, c.height);
        EXPECT_EQ(run.frames, (std::vector<int>{0, 25}));
    }
    Extracted cover;
    extract(cover, "cover.mp3", 1);
    EXPECT_EQ(cover.out.status, VideoStatus::Unreadable);
    EXPECT_EQ(cover.out.reason, "no video in it");
    Extracted audio;
    extract(audio, "twostreams.mp4", 1, {}, 7);
    EXPECT_EQ(audio.out.status, VideoStatus::Unreadable);
}

// An end past the video's length is cut to it and the run says so.
TEST(SecondRing, AnEndPastTheLengthIsCutAndSaid) {
    ASSERT_TRUE(test::loadLibraries());
    Extracted run;
    extract(run, "late.mp4", 1, 60000000);
    EXPECT_EQ(run.out.status, VideoStatus::Done);
    EXPECT_EQ(run.frames, (std::vector<int>{0, 25, 50}));
    ASSERT_EQ(run.out.notes.size(), 1u);
    EXPECT_NE(run.out.notes[0].find("past the video's length"), std::string::npos);
}
