// The decoder against real media made by the fixture step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "media/ff_decoder.h"
#include "output/formats/picture_writer.h"
#include "support/test_support.h"

using namespace kv;
using kv::test::fixture;
using kv::test::frameIndexOf;

namespace {

// gtest builds a new fixture object for each TEST_F, so dec starts with no file in every test.
// Inside one test the same decoder is often loaded or sought several times, and there the state
// left by the step before is part of what is checked.
class DecoderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no decoder call runs when the
    // libraries did not load.
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }

    // Decodes the next picture and returns the frame index it shows.
    int nextIndex() {
        // The two negative results tell a failed decode from a failed copy. Every index expected
        // in these tests is zero or more, so neither can pass for a frame.
        if (!dec.Decode()) return -1;
        Picture bmp;
        if (!dec.CopyToBitmap(bmp)) return -2;
        return frameIndexOf(bmp);
    }

    TFFDecoder dec;
};

TEST_F(DecoderTest, FactsOfAnOrdinaryClip) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4"))) << dec.LastErrMsg();
    auto file = dec.FileStreamInfo();
    // Durations and times are in microseconds: 4 s at 25 pictures a second gives the 100 pictures
    // counted further down.
    EXPECT_EQ(file.Duration, 4000000);
    auto v = dec.FirstVideoStreamInfo();
    EXPECT_EQ(v.Width, 320);
    EXPECT_EQ(v.Height, 240);
    // The inner parentheses are needed: without them the preprocessor would split the braces at
    // their comma and hand the macro too many arguments.
    EXPECT_EQ(v.FrameRate, (Rational{25, 1}));
    // Loading reads the facts of the file but leaves no current picture; that takes a Decode.
    EXPECT_EQ(dec.FPicture.PTS, kNoTime);
    EXPECT_FALSE(dec.FPicture.Ready);
}

TEST_F(DecoderTest, FrameRatesAsTheStreamStatesThem) {
    struct Case {
        const char* file;
        Rational rate;
    } cases[] = {{"clip2997.mp4", {30000, 1001}}, {"clip60.mp4", {60, 1}}};
    for (const auto& c : cases) {
        // The second round loads over a file that is still open, so LoadFile has to replace the
        // earlier one by itself.
        ASSERT_TRUE(dec.LoadFile(fixture(c.file))) << c.file;
        EXPECT_EQ(dec.FirstVideoStreamInfo().FrameRate, c.rate) << c.file;
    }
}

TEST_F(DecoderTest, DecodesEveryPictureInOrderWithItsTime) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4")));
    Picture bmp;
    int n = 0;
    while (dec.Decode()) {
        ASSERT_TRUE(dec.CopyToBitmap(bmp));
        EXPECT_EQ(bmp.width(), 320);
        EXPECT_EQ(bmp.bytesPerPixel(), 4);
        EXPECT_EQ(frameIndexOf(bmp), n) << "picture " << n;
        // At 25 pictures a second one picture lasts 40000 us, so picture 99 is due at 3960000.
        EXPECT_EQ(dec.FPicture.PTS, n * 40000LL) << "picture " << n;
        ++n;
    }
    // Every picture comes out, including those the codec still held at the end.
    EXPECT_EQ(n, 100);
    // Decode also returns false when it has no file, so the message is what shows that the loop
    // stopped at the end of the stream.
    EXPECT_NE(dec.LastErrMsg().find("stream eof reached."), std::string::npos);
    // The end stays the end until a seek; the last picture stays available.
    EXPECT_FALSE(dec.Decode());
    EXPECT_FALSE(dec.Decode());
    EXPECT_TRUE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(frameIndexOf(bmp), 99);
    ASSERT_TRUE(dec.Seek(0));
    EXPECT_EQ(nextIndex(), 0);
}

TEST_F(DecoderTest, StartTimeIsSubtracted) {
    ASSERT_TRUE(dec.LoadFile(fixture("offset.ts")));
    ASSERT_TRUE(dec.Decode());
    EXPECT_EQ(dec.FPicture.PTS, 0);
    ASSERT_TRUE(dec.Decode());
    // The second picture is still 40000 us after the first: the shift to zero keeps the spacing.
    EXPECT_EQ(dec.FPicture.PTS, 40000);
}

TEST_F(DecoderTest, SeekLandsOnTheKeyFrameBeforeTheTarget) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4")));
    // Key frames every 25 pictures: 2.5 s lies after the key frame at 2 s (picture 50).
    struct Case {
        // The targets jump forwards and backwards on one open decoder. 1000000 is exactly key
        // frame 25 and must give that one, not the one before; 1200000 is picture 30 and falls
        // back to 25; 3990000 lies in the last picture, 99, and falls back to 75.
        int64_t targetUs;
        int firstIndex;
    } cases[] = {{2500000, 50}, {1000000, 25}, {0, 0}, {3990000, 75}, {1200000, 25}};
    for (const auto& c : cases) {
        ASSERT_TRUE(dec.Seek(c.targetUs)) << dec.LastErrMsg();
        // A seek drops the current picture, so until the next Decode there is no time and nothing
        // to copy.
        EXPECT_EQ(dec.FPicture.PTS, kNoTime);
        Picture untouched(2, 2, 4);
        EXPECT_FALSE(dec.CopyToBitmap(untouched));
        // A refused copy must neither resize nor fill the caller's bitmap, hence the comparison
        // with a picture built the same way.
        EXPECT_EQ(untouched, Picture(2, 2, 4));
        EXPECT_EQ(nextIndex(), c.firstIndex) << "target " << c.targetUs;
        EXPECT_EQ(dec.FPicture.PTS, c.firstIndex * 40000LL);
    }
}

TEST_F(DecoderTest, SeekToZeroFindsTheFirstPictureAfterDecodingFurther) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip2997.mp4")));
    // Forty pictures at 30000/1001 a second are about 1.33 s, so the seek has a real way to go
    // back.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(dec.Decode());
    ASSERT_TRUE(dec.Seek(0));
    EXPECT_EQ(nextIndex(), 0);
    EXPECT_EQ(dec.FPicture.PTS, 0);
}

TEST_F(DecoderTest, CopyBeforeDecodeLeavesTheBitmapUntouched) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4")));
    Picture bmp(3, 1, 3);
    // The marked byte gives the bitmap content of its own, so a refused copy that cleared the
    // pixels would show.
    bmp.row(0)[0] = 77;
    Picture before = bmp;
    EXPECT_FALSE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(dec.LastErrMsg(), "picture not ready, please decode first");
    EXPECT_EQ(bmp, before);
}

TEST_F(DecoderTest, TwentyFourBitCopy) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4")));
    dec.setBitmapBitsPixel(24);
    ASSERT_TRUE(dec.Decode());
    // The first picture is decoded but not copied; index 1 below proves that the copy takes the
    // latest one.
    ASSERT_TRUE(dec.Decode());
    Picture bmp;
    ASSERT_TRUE(dec.CopyToBitmap(bmp));
    EXPECT_EQ(bmp.bytesPerPixel(), 3);
    EXPECT_EQ(frameIndexOf(bmp), 1);
    EXPECT_THROW(dec.setBitmapBitsPixel(12), std::invalid_argument);
}

// Colours must come out right: the picture's own matrix and range are used.
TEST_F(DecoderTest, ColoursUseThePicturesMatrixAndRange) {
    for (const char* name : {"colour709.mp4", "colour601full.avi"}) {
        ASSERT_TRUE(dec.LoadFile(fixture(name))) << name;
        ASSERT_TRUE(dec.Decode()) << name;
        Picture bmp;
        ASSERT_TRUE(dec.CopyToBitmap(bmp));
        // Both clips hold the same colour in the middle, so one set of numbers serves both. Bytes
        // lie in the order blue, green, red, and the tolerance of 4 leaves room for rounding and
        // compression loss.
        const uint8_t* p = bmp.pixel(bmp.width() / 2, bmp.height() / 2);
        EXPECT_NEAR(p[2], 192, 4) << name; // red
        EXPECT_NEAR(p[1], 48, 4) << name;  // green
        EXPECT_NEAR(p[0], 32, 4) << name;  // blue
    }
}

TEST_F(DecoderTest, StillPictureKeepsItsPictureAndCannotSeek) {
    for (const char* name : {"still.png", "still.jpg"}) {
        ASSERT_TRUE(dec.LoadFile(fixture(name))) << name << ": " << dec.LastErrMsg();
        EXPECT_EQ(dec.FirstVideoStreamInfo().Width, 320);
        EXPECT_EQ(nextIndex(), 5) << name;
        // A still gives its one picture again on a further Decode, where a clip would report its
        // end.
        EXPECT_EQ(nextIndex(), 5) << name;
        EXPECT_FALSE(dec.Seek(0));
        EXPECT_EQ(dec.LastErrMsg(), "\"image2\" format cannot to be seeked.");
    }
}

// Pictures the program wrote open again, whatever their extension makes the probe guess
// first (our JPEG's markers score lower with FFmpeg's content probe than its own JPEGs).
TEST_F(DecoderTest, PicturesWeWroteOpenAgain) {
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4")));
    // Key frames come every 25 pictures, so this seek lands exactly on picture 25 and a single
    // Decode is enough.
    ASSERT_TRUE(dec.Seek(1000000));
    ASSERT_EQ(nextIndex(), 25);
    Picture frame;
    dec.setBitmapBitsPixel(24);
    // One decoded picture can be copied more than once: nextIndex has already copied it at the
    // earlier depth.
    ASSERT_TRUE(dec.CopyToBitmap(frame));
    dec.setBitmapBitsPixel(32);
    test::TempDir dir;
    for (auto [format, name] : {std::pair{PictureFormat::Jpeg, "frame025.jpg"},
                                std::pair{PictureFormat::Png, "frame025.png"},
                                std::pair{PictureFormat::Bmp, "frame025.bmp"}}) {
        const std::string path = dir.file(name);
        WritePicture(frame, path, format, FormatOptions{});
        // A decoder of its own for each file, so that nothing left from dec or from the previous
        // format can help the probe.
        TFFDecoder reader;
        ASSERT_TRUE(reader.LoadFile(path)) << name << ": " << reader.LastErrMsg();
        ASSERT_TRUE(reader.Decode()) << name;
        Picture back;
        ASSERT_TRUE(reader.CopyToBitmap(back)) << name;
        EXPECT_EQ(frameIndexOf(back), 25) << name;
    }
}

TEST_F(DecoderTest, AudioOnlyFileHasNoVideo) {
    // A file without video still loads; the lack shows only in the video query, in Decode and in
    // the copy.
    ASSERT_TRUE(dec.LoadFile(fixture("audio.wav")));
    auto v = dec.FirstVideoStreamInfo();
    EXPECT_EQ(dec.LastErrMsg(), "no video stream.");
    EXPECT_EQ(v.Width, -1);
    EXPECT_EQ(v.Height, -1);
    // The rate for "none" is 0/1, which keeps the denominator usable in a division.
    EXPECT_EQ(v.FrameRate, (Rational{0, 1}));
    EXPECT_EQ(dec.FileStreamInfo().Duration, 2000000);
    EXPECT_FALSE(dec.Decode());
    Picture bmp;
    EXPECT_FALSE(dec.CopyToBitmap(bmp));
}

TEST_F(DecoderTest, ElementaryStreamHasNoDuration) {
    ASSERT_TRUE(dec.LoadFile(fixture("raw.h264")));
    // -1 stands for an unknown duration and is no error: the pictures decode as usual.
    EXPECT_EQ(dec.FileStreamInfo().Duration, -1);
    EXPECT_EQ(nextIndex(), 0);
}

TEST_F(DecoderTest, QueriesWithoutAFile) {
    EXPECT_EQ(dec.FileStreamInfo().Duration, -1);
    EXPECT_EQ(dec.FirstVideoStreamInfo().Width, -1);
    // The values are the same as for an unknown duration or a missing video stream, so only the
    // message tells the cases apart.
    EXPECT_EQ(dec.LastErrMsg(), "file not loaded.");
    EXPECT_FALSE(dec.Decode());
    EXPECT_FALSE(dec.Seek(0));
    EXPECT_EQ(dec.LastErrMsg(), "file not loaded.");
}

TEST_F(DecoderTest, DamagedFilesFailOrEndWithoutCrashing) {
    for (const char* name : {"random.mp4", "empty.mp4", "truncated_header.mp4", "missing.mp4"}) {
        EXPECT_FALSE(dec.LoadFile((test::fixtureDir() / name).string())) << name;
        EXPECT_FALSE(dec.LastErrMsg().empty());
        // A failed load leaves the decoder closed but usable: the same object goes on to the next
        // name and then opens the truncated clip.
        EXPECT_FALSE(dec.IsOpen());
    }
    // Cut in the middle: opens, gives what is there, then reports the end.
    ASSERT_TRUE(dec.LoadFile(fixture("truncated.mp4")));
    int n = 0;
    // The cap ends the loop should Decode keep returning true; reaching it then fails the check
    // for fewer than 100.
    while (dec.Decode() && n < 1000)
        ++n;
    EXPECT_LT(n, 100);
    EXPECT_FALSE(dec.Decode());
}

TEST_F(DecoderTest, UnknownForcedFormat) {
    // The clip opens without a forced format in other tests, so the refusal comes from the format
    // name alone.
    EXPECT_FALSE(dec.LoadFile(fixture("clip25.mp4"), "no-such-format"));
    EXPECT_EQ(dec.LastErrMsg(), "Unknown input format: no-such-format");
}

// Files that pretend to be playlists or picture sequences are refused or read as
// themselves: nothing else is ever opened.
TEST_F(DecoderTest, DisguisedInputsAreNeverFollowed) {
    for (const char* name : {"concat.mp4", "playlist.mp4", "manifest.mp4"}) {
        EXPECT_FALSE(dec.LoadFile(fixture(name))) << name << " was followed";
    }
    // A picture literally named with a sequence pattern shows itself (frame 7), not the
    // numbered sibling (frame 9).
    ASSERT_TRUE(dec.LoadFile(fixture("shot%03d.png"))) << dec.LastErrMsg();
    EXPECT_EQ(nextIndex(), 7);
}

TEST_F(DecoderTest, NameThatLooksLikeAUrlIsALocalFile) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(test::fixtureDir());
    // The name must be relative, since an absolute path would not begin with "http:". The working
    // directory belongs to the whole process, so the result is kept and asserted only after the
    // old directory is back; an ASSERT in between would return and leave later tests in the wrong
    // place.
    bool ok = dec.LoadFile("http:clip.mp4");
    std::filesystem::current_path(old);
    ASSERT_TRUE(ok) << dec.LastErrMsg();
    EXPECT_EQ(nextIndex(), 0);
}

TEST_F(DecoderTest, OnlyRegularFilesAreOpened) {
    // A named pipe with a writer that never writes would block the first read for ever.
    test::TempDir dir;
    std::string fifo = dir.file("blocked.mp4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading and writing succeeds on Linux with no one at the other end, where
    // a write-only non-blocking open would fail. The descriptor stays open across LoadFile so that
    // the pipe has a writer all that time.
    int silentWriter = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(silentWriter, 0);
    EXPECT_FALSE(dec.LoadFile(fifo));
    EXPECT_EQ(dec.LastErrMsg(), fifo + ": not a regular file");
    close(silentWriter);
    // The device would supply data without end; the directory below can be opened but not read as
    // a file.
    EXPECT_FALSE(dec.LoadFile("/dev/zero"));
    EXPECT_FALSE(dec.LoadFile(dir.path().string()));
}

} // namespace
