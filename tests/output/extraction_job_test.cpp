// The extraction job headless, on the generated 4 s 25 fps clip whose frames show their
// own index; written pictures are read back with the FFmpeg decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "output/extraction_job.h"
#include "output/readback.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

struct TestHost : JobHost {
    double rate = 1.0;
    int cancelAfterPasses = -1;
    int passes = 0;
    OverwriteReply reply;
    std::vector<std::string> asked;

    void progress(int32_t n, int32_t) override { passes = n; }
    OverwriteReply askOverwrite(const std::string& p) override {
        asked.push_back(p);
        return reply;
    }
    bool cancelRequested() override {
        return cancelAfterPasses >= 0 && passes >= cancelAfterPasses;
    }
    double imagesPerSecond() override { return rate; }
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
    host.rate = 2;
    JobResult r = run(1000000, 3000000);
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(clip.OutputFrameCount, 4);
    EXPECT_EQ(r.passIndex, 4);
    EXPECT_EQ(r.written, 4);
    EXPECT_TRUE(r.offerFinishPrompt);
    // The first picture at or after 1.0, 1.5, 2.0 and 2.5 s.
    const int expected[] = {25, 38, 50, 63};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(indexIn(out("clip25" + std::to_string(k) + ".png")), expected[k]) << k;
    EXPECT_EQ(r.lastPath, out("clip253.png").string());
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
    host.rate = 2;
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
        EXPECT_EQ(r.written, 4);
        ASSERT_EQ(written.size(), 4u); // one worker calls it; drained when the job ends
        const int expected[] = {25, 38, 50, 63};
        for (int k = 0; k < 4; ++k) {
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
    host.rate = 0.25;
    settings.format = PictureFormat::Bmp;
    JobResult r = run(0, 4000000);
    EXPECT_EQ(r.passIndex, 1);
    EXPECT_EQ(indexIn(out("clip250.bmp")), 0);
    host.rate = 0.3;
    clip.PlayPositionUs = 0;
    fs::remove(out("clip250.bmp"));
    r = run(0, 10000000); // 3 pictures at 0, 3.33 s and past the end of the stream
    EXPECT_EQ(indexIn(out("clip250.bmp")), 0);
    EXPECT_EQ(indexIn(out("clip251.bmp")), 84);
}

TEST_F(ExtractionJob, CountsRoundHalvesToEvenAndShortRangesWriteLittle) {
    EXPECT_EQ(run(0, 400000).passIndex, 0); // 0.4 s: no picture
    EXPECT_EQ(clip.OutputFrameCount, 0);
    EXPECT_FALSE(fs::exists(out("clip250.png")));
    JobResult r = run(0, 600000); // 0.6 s: one picture, the advance leaves in pass 0
    EXPECT_EQ(clip.OutputFrameCount, 1);
    EXPECT_EQ(r.passIndex, 0);
    EXPECT_EQ(r.written, 1);
    EXPECT_FALSE(r.offerFinishPrompt);
    EXPECT_TRUE(fs::exists(out("clip250.png")));
}

TEST_F(ExtractionJob, DeclinedFilesStayUntouched) {
    fs::create_directories(dir.path() / "OutputPics");
    std::ofstream(out("clip250.png")) << "keep me";
    host.rate = 1;
    JobResult r = run(0, 2000000); // 2 pictures
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(r.declinedCount, 1);
    EXPECT_EQ(r.passIndex, 2);
    std::ifstream in(out("clip250.png"));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(indexIn(out("clip251.png")), 25);
    EXPECT_TRUE(r.offerFinishPrompt); // 2 passes > 1 declined
}

TEST_F(ExtractionJob, CancelEndsWithoutPrompt) {
    host.rate = 5;
    host.cancelAfterPasses = 2;
    JobResult r = run(0, 4000000);
    EXPECT_EQ(r.end, JobEnd::Cancelled);
    EXPECT_FALSE(r.offerFinishPrompt);
    EXPECT_TRUE(fs::exists(out("clip2500.png")));
    EXPECT_TRUE(fs::exists(out("clip2501.png")));
    EXPECT_FALSE(fs::exists(out("clip2502.png")));
}

TEST_F(ExtractionJob, AnimatedGifIsOneFile) {
    settings.format = PictureFormat::AnimatedGif;
    settings.options.gifQuality = GifQuality::Monochrome;
    host.rate = 2;
    JobResult r = run(0, 2000000);
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(r.written, 4);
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
    host.rate = 2;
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
            const JobResult r = run(1000000, 2000000); // pictures at 1.0 and 1.5 s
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
