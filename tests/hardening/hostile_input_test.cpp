// The hostile inputs of the fixture step run through the core the way the program uses
// it: loading (open, clip facts, first picture), playback (decoding forward, seeking,
// seek-and-decode-forward), the extraction job, and the headless extractor. Each must end
// in the program's refusal or a correct result, never crash or hang, and open no file but
// the chosen one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "hardening/hardening_support.h"
#include "hardening/hostile_cases.h"
#include "output/extraction_job.h"

using namespace kv;
using kv::test::Case;
using kv::test::Expect;
using kv::test::kCases;
namespace fs = std::filesystem;

namespace {

struct JobHostForTest : JobHost {
    bool progress(const JobProgress&) override { return true; }
    OverwriteReply askOverwrite(const std::string&) override { return {}; }
};

class HostileInput : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::loadLibraries());
        ASSERT_TRUE(fs::exists(test::hostileDir() / GetParam().name))
            << "missing hostile input " << GetParam().name << " (run the fixture step)";
        path = files.file(GetParam().name);
    }
    // Every name opened in the copy's folder must be the chosen file's.
    void expectOnlyChosenFileOpened() {
        for (const std::string& name : watch.opened())
            EXPECT_EQ(name, GetParam().name) << "opened another file: " << name;
    }

    test::HostileCopy files;
    test::OpenWatch watch{files.path()};
    std::string path;
};

// Loading and playback: the program's message or a video whose pictures can be taken.
TEST_P(HostileInput, LoadsOrIsRefusedAndPlaysWithinBounds) {
    TFFDecoder decoder;
    ClipState clip;
    bool loaded = decoder.LoadFile(path);
    if (loaded) {
        try {
            FillClipFacts(decoder, clip);
        } catch (const ClipFactsError&) {
            loaded = false;
        }
    }
    const Expect expect = GetParam().expect;
    if (expect == Expect::Refused) {
        EXPECT_FALSE(loaded);
    }
    if (expect == Expect::Video || expect == Expect::Audio) {
        ASSERT_TRUE(loaded);
    }
    if (loaded && expect == Expect::Audio) {
        EXPECT_EQ(clip.VideoWidth, -1);
        EXPECT_EQ(clip.VideoHeight, -1);
        EXPECT_FALSE(decoder.Decode(-1));
    }
    if (loaded && expect != Expect::Audio) {
        EXPECT_GT(clip.VideoWidth, 0);
        EXPECT_LE(int64_t{clip.VideoWidth} * clip.VideoHeight, 8192LL * 8192LL);
        EXPECT_GT(clip.TotalFrames, 0);
        // Playback: every picture to the end, each copied as the preview does, bounded by
        // what the clip can hold.
        Picture frame;
        int pictures = 0;
        while (pictures <= clip.TotalFrames + 50 && decoder.Decode(-1)) {
            ++pictures;
            ASSERT_TRUE(decoder.CopyToBitmap(frame));
            EXPECT_EQ(frame.width(), clip.VideoWidth);
        }
        if (expect == Expect::Video) {
            EXPECT_GT(pictures, 0);
        }
        EXPECT_LE(pictures, clip.TotalFrames + 50);
        EXPECT_FALSE(decoder.Decode(-1)) << "decoding must stay at the end until a seek";
        // Seeks to the middle and to the end point, then forward as a bar click does.
        SeekDecodeForward(decoder, clip, clip.DurationUs / 2, nullptr);
        SeekDecodeForward(decoder, clip, clip.DurationUs, nullptr);
    }
    expectOnlyChosenFileOpened();
}

// The job over the whole range: it ends as finished, every file it reports is a whole
// picture (a pass without a picture writes nothing), and no temporary file remains.
TEST_P(HostileInput, JobEndsWithWholePicturesOnly) {
    TFFDecoder decoder;
    ClipState clip;
    bool loaded = decoder.LoadFile(path) && decoder.FirstVideoStreamIndex() >= 0;
    if (loaded) {
        try {
            FillClipFacts(decoder, clip);
        } catch (const ClipFactsError&) {
            loaded = false;
        }
    }
    if (!loaded) {
        // Only a file the window refuses, or one without video, has no job to run.
        ASSERT_NE(GetParam().expect, Expect::Video) << "a video case gave the job nothing";
        GTEST_SKIP() << "no job to run: the file is refused at loading or has no video";
    }
    test::TempDir out;
    JobSettings settings;
    settings.outputFolder = out.path().string();
    settings.videoPath = path;
    settings.format = PictureFormat::Png;
    settings.imagesPerSecond = 5.0;
    JobHostForTest host;
    SeekDecodeForward(decoder, clip, clip.RangeStartUs, nullptr);
    const JobResult r = RunExtraction(decoder, clip, settings, host);
    EXPECT_EQ(r.end, JobEnd::Finished) << r.error;
    EXPECT_LE(r.written + r.failed, clip.OutputFrameCount);
    if (GetParam().expect == Expect::Video) {
        EXPECT_GT(r.written, 0);
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out.path() / "OutputPics")) {
        ++files;
        TFFDecoder reader;
        ASSERT_TRUE(reader.LoadFile(entry.path().string())) << entry.path();
        ASSERT_TRUE(reader.Decode(-1)) << entry.path() << " is not a whole picture";
    }
    EXPECT_EQ(files, r.written);
    EXPECT_TRUE(test::leftoverTemporaries(out.path()).empty());
    expectOnlyChosenFileOpened();
}

// The headless extractor on the same input: a refusal (exit 2), success, or pictures that
// could not be taken (exit 1); never a signal or a hang.
TEST_P(HostileInput, ExtractorEndsWithItsExitStatus) {
    test::TempDir out;
    const test::RunResult r =
        test::runCommand({KESTROVA_EXTRACT_PATH, "--quiet", "--format", "png", "--ips", "5",
                          "--overwrite", "replace", path, out.path().string()},
                         120);
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ":\n" << r.output;
    ASSERT_NE(r.exitCode, 124) << "did not end in time";
    switch (GetParam().expect) {
    case Expect::Refused:
    case Expect::Audio: // the extractor needs a video stream
        EXPECT_EQ(r.exitCode, 2) << r.output;
        break;
    case Expect::Video:
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
        break;
    case Expect::Either:
        EXPECT_LE(r.exitCode, 2) << r.output;
        break;
    }
    EXPECT_TRUE(test::leftoverTemporaries(out.path()).empty());
    expectOnlyChosenFileOpened();
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// A file named with a sequence pattern shows its own picture, not the numbered file
// beside it: shot%03d.png shows frame 7, shot001.png frame 9.
TEST(HostileNames, PatternNameReadsTheFileItself) {
    ASSERT_TRUE(test::loadLibraries());
    test::HostileCopy files;
    test::OpenWatch watch(files.path());
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(files.file("shot%03d.png")));
    ASSERT_TRUE(decoder.Decode(-1));
    Picture p;
    ASSERT_TRUE(decoder.CopyToBitmap(p));
    EXPECT_EQ(test::frameIndexOf(p), 7);
    EXPECT_EQ(watch.opened(), std::set<std::string>{"shot%03d.png"});

    ASSERT_TRUE(decoder.LoadFile(files.file("clip%d.mp4")));
    ClipState clip;
    FillClipFacts(decoder, clip);
    EXPECT_EQ(clip.FrameRate, 25); // clip1.mp4 beside it runs at 60
    EXPECT_EQ(clip.DurationUs, 4000000);
}

} // namespace
