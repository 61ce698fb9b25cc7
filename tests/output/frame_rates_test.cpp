// Every common frame rate, each taken at its own rate, at half of it and at a fifth of it,
// with the rate typed as people type it (23.976, 11.988, 4.7952): picture k must be frame
// k * n, every frame exactly once at the own rate, and a run over the whole clip must give
// one picture for every n-th frame. The clips (tools/make_fixtures.sh) are about a second
// long, in MP4 and in Matroska, whose millisecond time stamps put frames up to half a
// millisecond off their exact times. Which frame is which comes from the fixture's side
// file (NAME.frames, ffprobe and ffmpeg), never from our decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "output/extraction_job.h"
#include "output/output_naming.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

struct QuietHost : JobHost {
    bool progress(const JobProgress&) override { return true; }
    OverwriteReply askOverwrite(const std::string&) override { return {}; }
};

// The indexes the clip's frames show, in presentation order.
std::vector<int> frameIndexes(const std::string& clip) {
    std::vector<int> indexes;
    std::ifstream in(test::fixture(clip + ".frames"));
    long long timeUs;
    int index;
    while (in >> timeUs >> index)
        indexes.push_back(index);
    return indexes;
}

// What a job over the whole clip wrote: the frame each picture shows (-1 where a file
// is missing or unreadable) and the number of files.
struct WholeClipRun {
    JobResult result;
    int files = 0;
    std::vector<int> shown;
};

// Runs the job over the whole clip as kestrova-extract does (load, facts, seek to the
// start, run) and reads back the first `expected` pictures by their names.
WholeClipRun runWholeClip(const std::string& clip, double rate, int expected) {
    WholeClipRun run;
    test::TempDir dir;
    TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(test::fixture(clip))) << decoder.LastErrMsg();
    ClipState state;
    FillClipFacts(decoder, state);
    JobSettings settings;
    settings.outputFolder = dir.path().string();
    settings.videoPath = clip;
    settings.format = PictureFormat::Bmp;
    settings.imagesPerSecond = rate;
    QuietHost host;
    SeekDecodeForward(decoder, state, state.RangeStartUs, nullptr);
    run.result = RunExtraction(decoder, state, settings, host);

    const fs::path folder = dir.path() / "OutputPics";
    if (fs::is_directory(folder))
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
            ++run.files;
    for (int k = 0; k < expected; ++k) {
        TFFDecoder reader;
        Picture p;
        const std::string name =
            BuildOutputName(settings.outputFolder, clip, k, expected, settings.format);
        run.shown.push_back(reader.LoadFile(name) && reader.Decode() && reader.CopyToBitmap(p)
                                ? test::frameIndexOf(p)
                                : -1);
    }
    return run;
}

struct RateCase {
    const char* name;     // as people call it
    const char* file;     // rateNUM_DEN or rateNUM, without the extension
    const char* typed[3]; // the own rate, half of it, a fifth of it, typed
};

const RateCase kRates[] = {
    {"23.976", "rate24000_1001", {"23.976", "11.988", "4.7952"}},
    {"24", "rate24", {"24", "12", "4.8"}},
    {"25", "rate25", {"25", "12.5", "5"}},
    {"29.97", "rate30000_1001", {"29.97", "14.985", "5.994"}},
    {"30", "rate30", {"30", "15", "6"}},
    {"48", "rate48", {"48", "24", "9.6"}},
    {"50", "rate50", {"50", "25", "10"}},
    {"59.94", "rate60000_1001", {"59.94", "29.97", "11.988"}},
    {"60", "rate60", {"60", "30", "12"}},
    {"120", "rate120", {"120", "60", "24"}},
    {"240", "rate240", {"240", "120", "48"}},
};
constexpr int kNth[3] = {1, 2, 5};

} // namespace

TEST(FrameRates, EveryNthFrameExactlyOnceAtEveryCommonRate) {
    ASSERT_TRUE(test::loadLibraries());
    // "right/expected" for each rate, container and n, printed as a table at the end.
    std::ostringstream table;
    table << std::left << std::setw(8) << "rate" << std::setw(6) << "file";
    for (const char* h : {"every", "half", "fifth"})
        table << std::setw(10) << h;
    table << '\n';
    for (const RateCase& c : kRates)
        for (const char* ext : {".mp4", ".mkv"}) {
            const std::string clip = std::string(c.file) + ext;
            const std::vector<int> frames = frameIndexes(clip);
            ASSERT_FALSE(frames.empty()) << clip;
            table << std::setw(8) << c.name << std::setw(6) << ext + 1;
            for (int i = 0; i < 3; ++i) {
                const int n = kNth[i];
                const int expected = (static_cast<int>(frames.size()) + n - 1) / n;
                SCOPED_TRACE(::testing::Message() << clip << " at " << c.typed[i] << "/s");
                const WholeClipRun run =
                    runWholeClip(clip, std::strtod(c.typed[i], nullptr), expected);
                EXPECT_EQ(run.result.end, JobEnd::Finished);
                EXPECT_EQ(run.result.written, expected);
                EXPECT_EQ(run.files, expected);
                int right = 0;
                for (int k = 0; k < expected; ++k) {
                    const int want = frames[static_cast<size_t>(k * n)];
                    if (run.shown[static_cast<size_t>(k)] == want)
                        ++right;
                    else
                        ADD_FAILURE() << "picture " << k << " shows frame "
                                      << run.shown[static_cast<size_t>(k)] << ", wanted " << want;
                }
                std::ostringstream cell;
                cell << right << '/' << expected;
                if (run.files != expected) cell << '(' << run.files << ')';
                table << std::setw(10) << cell.str();
            }
            table << '\n';
        }
    // Pictures right / expected; a count in brackets is the number of files written when
    // it differs from the expected count.
    std::cout << table.str();
}
