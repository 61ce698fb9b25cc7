// The extraction job headless, on the generated 4 s 25 fps clip whose frames show their
// own index; written pictures are read back with the FFmpeg decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "output/extraction_job.h"
#include "output/output_naming.h"
#include "output/readback.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

struct TestHost : JobHost {
    int cancelAfterPasses = -1; // a cancel heard while this pass is reported
    int passes = 0;
    OverwriteReply reply;
    std::vector<std::string> asked;

    bool progress(const JobProgress& p) override {
        const bool cancelled = cancelAfterPasses >= 0 && passes >= cancelAfterPasses;
        if (p.stage == JobStage::Pass) passes = p.pass;
        return !cancelled;
    }
    OverwriteReply askOverwrite(const std::string& p) override {
        asked.push_back(p);
        return reply;
    }
};

class ExtractionJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::loadLibraries());
        ASSERT_TRUE(dec.LoadFile(test::fixture("clip25.mp4")));
        clip.VideoWidth = 320;
        clip.VideoHeight = 240;
        clip.FrameRate = 25;
        clip.DurationUs = 4000000;
        clip.TotalFrames = 100;
        clip.FrameDurationUs = 40000;
        clip.RangeEndUs = 4000000;
        settings.outputFolder = dir.path().string();
        settings.videoPath = "/videos/clip25.mp4";
        settings.format = PictureFormat::Png;
    }
    JobResult run(int64_t startUs, int64_t endUs) {
        clip.RangeStartUs = startUs;
        clip.RangeEndUs = endUs;
        SeekDecodeForward(dec, clip, startUs, nullptr);
        return RunExtraction(dec, clip, settings, host);
    }
    fs::path out(const std::string& name) const { return dir.path() / "OutputPics" / name; }
    // The frame index a written picture shows.
    int indexIn(const fs::path& file) {
        TFFDecoder reader;
        if (!reader.LoadFile(file.string()) || !reader.Decode()) return -1;
        Picture p;
        reader.CopyToBitmap(p);
        return test::frameIndexOf(p);
    }

    test::TempDir dir;
    TFFDecoder dec;
    ClipState clip;
    JobSettings settings;
    TestHost host;
};

TEST_F(ExtractionJob, TakesOnePictureEveryStepFromTheStart) {
    settings.imagesPerSecond = 2;
    JobResult r = run(1000000, 3000000);
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(clip.OutputFrameCount, 5);
    EXPECT_EQ(r.passesDone, 5);
    EXPECT_EQ(r.written, 5);
    EXPECT_TRUE(r.offerFinishPrompt);
    // The first picture at or after 1.0, 1.5, 2.0, 2.5 and 3.0 s: an end inside the video
    // is inside the range.
    const int expected[] = {25, 38, 50, 63, 75};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(indexIn(out("clip25" + std::to_string(k) + ".png")), expected[k]) << k;
    EXPECT_EQ(r.lastPath, out("clip254.png").string());
}

// A JPEG at the video's size without an effect goes from the decoder's planes to the file;
// with an effect, another size or a keepPicture test it goes through BGR. Either way the
// job picks the same pictures and writes them at the size it reports, without a colour
// cast (the bands are grey).
TEST_F(ExtractionJob, JpegPicturesAreTheSameFramesWhicheverWayTheyGo) {
    struct Case {
        const char* name;
        Effect effect;
        const char* width; // of the size choice; "320" is the video's own
        bool keepTest;
        int writtenWidth;
    };
    const Case cases[] = {
        {"planes", Effect::None, "320", false, 320},
        {"keep test", Effect::None, "320", true, 320},
        {"effect", Effect::Invert, "320", false, 320},
        {"size", Effect::None, "160", false, 160},
    };
    settings.imagesPerSecond = 2;
    settings.format = PictureFormat::Jpeg;
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.effect = c.effect;
        settings.size = {SizeMode::UserDefined, c.width, "240", ResampleFilter::Sharpen};
        settings.keepPicture = nullptr;
        if (c.keepTest) settings.keepPicture = [](const Picture&, int64_t) { return true; };
        std::vector<WrittenPicture> written;
        settings.onWritten = [&](const WrittenPicture& w) { written.push_back(w); };
        const fs::path folder = dir.path() / std::to_string(folderNumber++);
        fs::create_directory(folder);
        settings.outputFolder = folder.string();
        const JobResult r = run(1000000, 3000000);
        EXPECT_EQ(r.written, 5);
        ASSERT_EQ(written.size(), 5u); // one worker calls it; drained when the job ends
        const int expected[] = {25, 38, 50, 63, 75};
        for (int k = 0; k < 5; ++k) {
            const fs::path file = folder / "OutputPics" / ("clip25" + std::to_string(k) + ".jpg");
            EXPECT_EQ(written[k].path, file.string());
            EXPECT_EQ(written[k].width, c.writtenWidth);
            EXPECT_EQ(written[k].height, 240);
            const test::JpegInfo jpeg = test::readJpeg(test::readBytes(file.string()));
            ASSERT_TRUE(jpeg.ok) << file;
            ASSERT_EQ(jpeg.width, c.writtenWidth);
            for (int x = 0; x < jpeg.width; x += 7) {
                const uint8_t* p = jpeg.pixels.at(x, 120);
                ASSERT_NEAR(p[0], p[1], 8) << x;
                ASSERT_NEAR(p[2], p[1], 8) << x;
            }
            const int index = indexIn(file);
            EXPECT_EQ(c.effect == Effect::Invert ? 4095 - index : index, expected[k]) << k;
        }
    }
}

TEST_F(ExtractionJob, SlowRatesSeekForEveryPicture) {
    settings.imagesPerSecond = 0.25;
    settings.format = PictureFormat::Bmp;
    JobResult r = run(0, 4000000);
    EXPECT_EQ(r.passesDone, 1);
    EXPECT_EQ(indexIn(out("clip250.bmp")), 0);
    settings.imagesPerSecond = 0.3;
    clip.PlayPositionUs = 0;
    fs::remove(out("clip250.bmp"));
    r = run(0, 10000000); // cut to the video's 4 s: pictures at 0 and 3.33 s
    EXPECT_EQ(indexIn(out("clip250.bmp")), 0);
    EXPECT_EQ(indexIn(out("clip251.bmp")), 84);
}

// A range shorter than a step still gives its first picture; an end that falls on a wanted
// time takes that picture too; the video's own end is no picture's time.
TEST_F(ExtractionJob, ShortRangesGiveTheirFirstPictureAndEndsOnATimeCount) {
    struct Case {
        int64_t startUs, endUs;
        double rate;
        std::vector<int> frames; // the frame each picture shows
    } cases[] = {
        {0, 400000, 1, {0}},
        {0, 600000, 1, {0}},
        {0, 2500000, 1, {0, 25, 50}},
        {0, 3400000, 1, {0, 25, 50, 75}},
        {1000000, 3000000, 1, {25, 50, 75}},
        {0, 4000000, 1, {0, 25, 50, 75}},     // the whole video: not 4 s
        {3880000, 4000000, 25, {97, 98, 99}}, // to the end at its own rate
        {3960000, 3960000, 1, {99}},          // one instant on the last frame
    };
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.startUs << ".." << c.endUs << " at " << c.rate);
        const fs::path folder = dir.path() / std::to_string(folderNumber++);
        fs::create_directory(folder);
        settings.outputFolder = folder.string();
        settings.imagesPerSecond = c.rate;
        const JobResult r = run(c.startUs, c.endUs);
        const int count = static_cast<int>(c.frames.size());
        EXPECT_EQ(clip.OutputFrameCount, count);
        EXPECT_EQ(r.passesDone, count);
        EXPECT_EQ(r.written, count);
        EXPECT_EQ(r.failed, 0);
        EXPECT_EQ(r.pastEnd, 0);
        EXPECT_TRUE(r.offerFinishPrompt);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(indexIn(BuildOutputName(settings.outputFolder + "/", settings.videoPath, k,
                                              count, settings.format)),
                      c.frames[k])
                << k;
    }
}

// Above the video's own rate a picture is the first frame at or after its time, taken again
// while it is; times after the last frame are not made up from it.
TEST_F(ExtractionJob, RatesAboveTheFrameRateRepeatFramesAndMakeNothingUp) {
    settings.imagesPerSecond = 100; // 4 pictures per frame
    const JobResult r = run(3900000, 4000000);
    // 3.90 .. 3.96 s: frames 98 (3.92 s) and 99 (3.96 s); the range reaches the video's
    // end, so it ends at the last frame: 3.97 .. 3.99 have no picture and are not counted.
    EXPECT_EQ(clip.OutputFrameCount, 7);
    EXPECT_EQ(r.written, 7);
    EXPECT_EQ(r.pastEnd, 0);
    EXPECT_EQ(r.failed, 0);
    const int expected[] = {98, 98, 98, 99, 99, 99, 99};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(indexIn(out("clip25" + std::to_string(k) + ".png")), expected[k]) << k;
    EXPECT_FALSE(fs::exists(out("clip257.png")));
}

TEST_F(ExtractionJob, DeclinedFilesStayUntouched) {
    fs::create_directories(dir.path() / "OutputPics");
    std::ofstream(out("clip250.png")) << "keep me";
    settings.imagesPerSecond = 1;
    JobResult r = run(0, 2000000); // 3 pictures: 0, 1 and 2 s
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(r.declinedCount, 1);
    EXPECT_EQ(r.passesDone, 3);
    std::ifstream in(out("clip250.png"));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(indexIn(out("clip251.png")), 25);
    EXPECT_TRUE(r.offerFinishPrompt); // 2 passes > 1 declined
}

TEST_F(ExtractionJob, CancelEndsWithoutPrompt) {
    settings.imagesPerSecond = 5;
    host.cancelAfterPasses = 2;
    JobResult r = run(0, 4000000);
    EXPECT_EQ(r.end, JobEnd::Cancelled);
    EXPECT_FALSE(r.offerFinishPrompt);
    // Two pictures were taken; one still waiting to be written at the cancel is dropped.
    EXPECT_FALSE(fs::exists(out("clip2502.png")));
    for (const char* name : {"clip2500.png", "clip2501.png"})
        if (fs::exists(out(name))) {
            EXPECT_GE(indexIn(out(name)), 0) << name;
        }
}

// A host that answers "stop" at the first report of one stage (in one pass, or any pass
// when pass is -1) and records what it hears.
struct StoppingHost : JobHost {
    JobStage stage = JobStage::Pass;
    int32_t pass = -1;
    bool stopped = false;
    int heardAfterStop = 0;
    std::vector<int32_t> passesBegun;

    bool progress(const JobProgress& p) override {
        if (stopped) ++heardAfterStop;
        if (p.stage == JobStage::Pass) passesBegun.push_back(p.pass);
        if (stopped || p.stage != stage || (pass >= 0 && p.pass != pass)) return true;
        stopped = true;
        return false;
    }
    OverwriteReply askOverwrite(const std::string&) override { return {}; }
};

// Wherever the host says stop, the job stops there: nothing is reported or taken after it,
// a still picture already being written is written whole while one still waiting is
// dropped, no animated GIF is written, and the job ends cancelled without the closing
// question.
TEST_F(ExtractionJob, AHostThatSaysStopEndsTheJobAtThatStep) {
    struct Case {
        const char* name;
        PictureFormat format;
        double rate;
        int64_t endUs;
        JobStage stage;
        int32_t pass;
        // The pictures taken before the stop, with the frame each shows: OutputPics holds
        // some of them (those the writer had begun), each whole, and nothing else.
        std::map<std::string, int> files;
    };
    // clang-format off
    const Case cases[] = {
        {"counted", PictureFormat::Png, 1, 4000000, JobStage::Counted, 0, {}},
        {"pass 3 begins", PictureFormat::Png, 1, 4000000, JobStage::Pass, 3,
         {{"clip250.png", 0}, {"clip251.png", 25}}},
        {"pass 2's picture taken", PictureFormat::Png, 1, 4000000, JobStage::Handed, 2,
         {{"clip250.png", 0}, {"clip251.png", 25}}},
        {"decoding towards pass 2", PictureFormat::Png, 2, 4000000, JobStage::Decoding, 2,
         {{"clip250.png", 0}}},
        {"decoding inside a seek", PictureFormat::Png, 0.3, 10000000, JobStage::Decoding, 2,
         {{"clip250.png", 0}}},
        {"a seek landed", PictureFormat::Png, 0.3, 10000000, JobStage::Reached, 2,
         {{"clip250.png", 0}}},
        {"animated GIF, pass 2's picture taken", PictureFormat::AnimatedGif, 2, 2000000,
         JobStage::Handed, 2, {}},
        {"animated GIF, writing", PictureFormat::AnimatedGif, 2, 2000000, JobStage::Gif, -1, {}},
    };
    // clang-format on
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoppingHost stopper;
        stopper.stage = c.stage;
        stopper.pass = c.pass;
        const fs::path folder = dir.path() / std::to_string(folderNumber++);
        fs::create_directory(folder);
        settings.outputFolder = folder.string();
        settings.format = c.format;
        settings.options.gifQuality = GifQuality::Monochrome;
        settings.imagesPerSecond = c.rate;
        clip.RangeStartUs = 0;
        clip.RangeEndUs = c.endUs;
        SeekDecodeForward(dec, clip, 0, nullptr);
        const JobResult r = RunExtraction(dec, clip, settings, stopper);

        EXPECT_TRUE(stopper.stopped) << "the job never reached the step";
        EXPECT_EQ(stopper.heardAfterStop, 0);
        EXPECT_EQ(r.end, JobEnd::Cancelled);
        EXPECT_FALSE(r.offerFinishPrompt);
        for (size_t k = 0; k < stopper.passesBegun.size(); ++k)
            EXPECT_EQ(stopper.passesBegun[k], static_cast<int32_t>(k + 1));
        for (const auto& e : fs::directory_iterator(folder / "OutputPics")) {
            const std::string name = e.path().filename().string();
            const auto taken = c.files.find(name);
            if (taken == c.files.end())
                ADD_FAILURE() << "written though not taken: " << name;
            else
                EXPECT_EQ(indexIn(e.path()), taken->second) << name;
        }
    }
}

// A seek's landing is reported with the picture it landed on when the settings ask for it:
// the picture the next pass takes, at 32 bits, with its time.
TEST_F(ExtractionJob, ASeekReportsThePictureItLandedOn) {
    struct Landing {
        bool hadPicture;
        int index;
        int64_t timeUs;
    };
    struct RecordingHost : JobHost {
        std::vector<Landing> landings;
        bool progress(const JobProgress& p) override {
            if (p.stage == JobStage::Reached)
                landings.push_back({p.picture != nullptr && p.picture->bytesPerPixel() == 4,
                                    p.picture ? test::frameIndexOf(*p.picture) : -1, p.timeUs});
            return true;
        }
        OverwriteReply askOverwrite(const std::string&) override { return {}; }
    };
    settings.imagesPerSecond = 0.3;
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "not copied");
        settings.copyReachedPictures = copy;
        RecordingHost recorder;
        fs::remove_all(dir.path() / "OutputPics");
        clip.RangeStartUs = 0;
        clip.RangeEndUs = 10000000; // cut to the video's 4 s: pictures at 0 and 3.33 s
        SeekDecodeForward(dec, clip, 0, nullptr);
        const JobResult r = RunExtraction(dec, clip, settings, recorder);
        EXPECT_EQ(r.end, JobEnd::Finished);
        ASSERT_EQ(recorder.landings.size(), 1u);
        EXPECT_EQ(recorder.landings[0].timeUs, 3360000); // frame 84
        for (size_t k = 0; k < recorder.landings.size(); ++k) {
            const Landing& l = recorder.landings[k];
            EXPECT_EQ(l.hadPicture, copy) << k;
            if (copy) {
                EXPECT_EQ(l.index, indexIn(out("clip25" + std::to_string(k + 1) + ".png"))) << k;
            }
        }
    }
}

TEST_F(ExtractionJob, AnimatedGifIsOneFile) {
    settings.format = PictureFormat::AnimatedGif;
    settings.options.gifQuality = GifQuality::Monochrome;
    settings.imagesPerSecond = 2;
    JobResult r = run(0, 2000000); // 0, 0.5, 1, 1.5 and 2 s
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(r.written, 5);
    EXPECT_TRUE(fs::exists(out("clip25.gif")));
    EXPECT_EQ(fs::directory_iterator(dir.path() / "OutputPics")->path(), out("clip25.gif"));
}

TEST_F(ExtractionJob, FolderProblems) {
    settings.outputFolder.clear();
    EXPECT_EQ(run(0, 1000000).end, JobEnd::NoOutputFolder);
    settings.outputFolder = (dir.path() / "missing" / "deeper").string();
    EXPECT_EQ(run(0, 1000000).end, JobEnd::FolderUnavailable);
    settings.outputFolder = dir.path().string();
    settings.format = PictureFormat::AnimatedGif;
    settings.options.gifQuality = GifQuality::Windows256;
    EXPECT_EQ(run(0, 1000000).end, JobEnd::NeedsEncoder);
}

// Every effect hands the job a picture every format takes: the still writers and each
// animated GIF quality the job assembles itself ("Windows 256 Colors" is the encoder's).
// Each file is read back by an independent reader; Black/White leaves only black and white.
TEST_F(ExtractionJob, EveryEffectInEveryFormatWritesPicturesThatReadBack) {
    enum class Reader { Jpeg, Png, Tiff, Gif, Webp, Avif, Ffmpeg };
    struct FormatCase {
        const char* name;
        PictureFormat format;
        GifQuality quality;
        Reader reader;
        int width, height; // of the written picture
    };
    const FormatCase formats[] = {
        {"jpg", PictureFormat::Jpeg, GifQuality::Best, Reader::Jpeg, 64, 48},
        {"bmp", PictureFormat::Bmp, GifQuality::Best, Reader::Ffmpeg, 64, 48},
        {"gif", PictureFormat::StillGif, GifQuality::Best, Reader::Gif, 64, 48},
        {"tga", PictureFormat::Targa, GifQuality::Best, Reader::Ffmpeg, 64, 48},
        {"tif", PictureFormat::Tiff, GifQuality::Best, Reader::Tiff, 64, 48},
        {"pcx", PictureFormat::Pcx, GifQuality::Best, Reader::Ffmpeg, 64, 48},
        {"png", PictureFormat::Png, GifQuality::Best, Reader::Png, 64, 48},
        {"ico", PictureFormat::Icon, GifQuality::Best, Reader::Ffmpeg, 32, 32},
        {"webp", PictureFormat::WebP, GifQuality::Best, Reader::Webp, 64, 48},
        {"avif", PictureFormat::Avif, GifQuality::Best, Reader::Avif, 64, 48},
        {"agif best", PictureFormat::AnimatedGif, GifQuality::Best, Reader::Gif, 64, 48},
        {"agif netscape216", PictureFormat::AnimatedGif, GifQuality::Netscape216, Reader::Gif, 64,
         48},
        {"agif gray", PictureFormat::AnimatedGif, GifQuality::GrayScale, Reader::Gif, 64, 48},
        {"agif windows20", PictureFormat::AnimatedGif, GifQuality::Windows20, Reader::Gif, 64, 48},
        {"agif gray4", PictureFormat::AnimatedGif, GifQuality::Windows4Gray, Reader::Gif, 64, 48},
        {"agif mono", PictureFormat::AnimatedGif, GifQuality::Monochrome, Reader::Gif, 64, 48},
    };
    ASSERT_TRUE(test::haveFfmpeg());
    settings.imagesPerSecond = 2;
    settings.size = {SizeMode::UserDefined, "64", "48", ResampleFilter::Sharpen};
    int folderNumber = 0;
    for (const FormatCase& f : formats) {
        // The first picture of each effect's job, in effect order.
        std::vector<std::string> files;
        for (int tag = 0; tag < kEffectCount; ++tag) {
            settings.effect = effectFromTag(tag);
            SCOPED_TRACE(std::string(effectCaption(settings.effect)) + " as " + f.name);
            settings.format = f.format;
            settings.options = {};
            settings.options.gifQuality = f.quality;
            const fs::path folder = dir.path() / std::to_string(folderNumber++);
            fs::create_directory(folder);
            settings.outputFolder = folder.string();
            const JobResult r = run(1000000, 1900000); // pictures at 1.0 and 1.5 s
            EXPECT_EQ(r.end, JobEnd::Finished);
            EXPECT_EQ(r.written, 2);
            EXPECT_EQ(r.failed, 0);
            const bool animated = f.format == PictureFormat::AnimatedGif;
            const fs::path file =
                folder / "OutputPics" /
                (animated ? std::string("clip25.gif")
                          : "clip250." + std::string(pictureFormatExtension(f.format)));
            ASSERT_TRUE(fs::exists(file)) << file;
            files.push_back(file.string());
        }

        std::vector<test::Rgb> pictures;
        if (f.reader == Reader::Ffmpeg)
            pictures = test::decodeAllWithFfmpeg(files, f.width, f.height);
        for (size_t i = 0; i < files.size() && f.reader != Reader::Ffmpeg; ++i) {
            switch (f.reader) {
            case Reader::Jpeg:
                pictures.push_back(test::readJpeg(test::readBytes(files[i])).pixels);
                break;
            case Reader::Png:
                pictures.push_back(test::readPngPixels(test::readBytes(files[i])));
                break;
            case Reader::Tiff:
                pictures.push_back(test::readTiff(files[i]).pixels);
                break;
            case Reader::Webp:
                pictures.push_back(test::readWebp(test::readBytes(files[i])).pixels);
                break;
            case Reader::Avif:
                pictures.push_back(test::readAvif(test::readBytes(files[i])).pixels);
                break;
            default: {
                const test::GifInfo gif = test::readGif(files[i]);
                EXPECT_EQ(gif.images, f.format == PictureFormat::AnimatedGif ? 2 : 1);
                pictures.push_back(gif.pixels);
                break;
            }
            }
        }
        ASSERT_EQ(pictures.size(), files.size()) << f.name << ": the files do not read back";
        for (int tag = 0; tag < kEffectCount; ++tag) {
            const Effect effect = effectFromTag(tag);
            SCOPED_TRACE(std::string(effectCaption(effect)) + " as " + f.name);
            const test::Rgb& pixels = pictures[tag];
            ASSERT_EQ(pixels.width, f.width);
            ASSERT_EQ(pixels.height, f.height);
            ASSERT_EQ(pixels.pixels.size(), size_t(f.width) * f.height * 3);
            if (effect != Effect::BlackWhite) continue;
            // Frame 25 shows three bright bands of twelve and dark ones: both colours and
            // little else (the lossy JPEG and the icon's reduction to 32 x 32 leave some grey
            // edge pixels).
            int black = 0, white = 0;
            for (size_t i = 0; i < pixels.pixels.size(); i += 3) {
                const int lum =
                    (pixels.pixels[i] + pixels.pixels[i + 1] + pixels.pixels[i + 2]) / 3;
                black += lum < 40;
                white += lum > 215;
            }
            const int all = f.width * f.height;
            EXPECT_GT(black, all / 4);
            EXPECT_GT(white, all / 8);
            EXPECT_GE(black + white, all * 8 / 10);
        }
    }
}

} // namespace
