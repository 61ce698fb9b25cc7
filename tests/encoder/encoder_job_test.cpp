// The encoder job's option strings and its start on the engine.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <iterator>
#include <locale>

#include "encoder/encoder_job.h"
#include "encoder/encoder_run.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Checks the encoder job from its option text to its end on a real engine, and then the progress
// ratio. The jobs all begin as the input built here; a test changes some values, BuildEncoderJob
// turns them into a plan, and StartEncoderJob or EncoderRun hands that plan to the engine. The
// engine's reports come back through a MainThreadCalls queue, so a test that starts a run has to
// pump the queue before it can learn how the run ended. The option tests only compare text and
// need no video.
EncoderJobInput jobInput() {
    EncoderJobInput in;
    in.videoPath = "/clips/holiday.mp4";
    in.outputFolder = "/pics/";
    in.rangeStartUs = 5000000;
    // The end is a position in the video, not a length: 15500000 - 5000000 = 10500000
    // microseconds, which the options state as -t 10.5.
    in.rangeEndUs = 15500000;
    in.imagesPerSecondText = "2";
    in.size = {SizeMode::UserDefined, "320", "180", ResampleFilter::Sharpen};
    in.effect = Effect::Invert;
    return in;
}

// A decimal comma for numbers written by the C library and by streams.
struct CommaNumbers : std::numpunct<char> {
    // Digit grouping is inherited and empty by default, so a stream using this locale writes 10.5
    // as 10,5 and changes nothing else.
    char do_decimal_point() const override { return ','; }
};

TEST(EncoderJobOptions, BuildsTheTaskFromTheWindowsValues) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; all they can
        // change is the input passed to them.
        void (*change)(EncoderJobInput&);
        const char* input;
        const char* output;
        // Whether the plan asks for the hook on input pictures, which is how the effect reaches
        // the engine.
        bool hook;
    };
    const Case cases[] = {
        {"the example job", [](EncoderJobInput&) {}, " -ss 5", " -r 2 -t 10.5 -s 320x180", true},
        {"start 0: no -ss",
         [](EncoderJobInput& in) {
             in.rangeStartUs = 0;
             // From 0 the length equals the end, so 2500000 microseconds gives -t 2.5.
             in.rangeEndUs = 2500000;
         },
         "", " -r 2 -t 2.5 -s 320x180", true},
        {"rate with a comma", [](EncoderJobInput& in) { in.imagesPerSecondText = "0,5"; }, " -ss 5",
         " -r 0.5 -t 10.5 -s 320x180", true},
        {"rate with stray characters",
         [](EncoderJobInput& in) { in.imagesPerSecondText = " 12.3.4 "; }, " -ss 5",
         " -r 12.34 -t 10.5 -s 320x180", true},
        {"Original Size: no -s whatever the fields hold",
         [](EncoderJobInput& in) {
             in.size.mode = SizeMode::Original;
             in.size.widthText = "12.5";
         },
         " -ss 5", " -r 2 -t 10.5", true},
        {"effect None: no hook", [](EncoderJobInput& in) { in.effect = Effect::None; }, " -ss 5",
         " -r 2 -t 10.5 -s 320x180", false},
        {"a tiny range stays a plain decimal",
         [](EncoderJobInput& in) {
             in.rangeStartUs = 40000;
             // The length is 40010 - 40000 = 10 microseconds. A stream's default format would
             // write that as 1e-05, while the options must say 0.00001.
             in.rangeEndUs = 40010;
         },
         " -ss 0.04", " -r 2 -t 0.00001 -s 320x180", true},
        {"a size field cannot add options",
         [](EncoderJobInput& in) { in.size.widthText = " -y out.gif"; }, " -ss 5",
         " -r 2 -t 10.5 -s \" -y out.gifx180\"", true},
        {"a size field cannot add options with -t in it",
         [](EncoderJobInput& in) { in.size.heightText = "1 -t 99 \"x"; }, " -ss 5",
         " -r 2 -t 10.5 -s 320.199", true},
    };
    // Whatever the user's locale says, the options use a point.
    const std::locale before =
        std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    // A stream takes the global locale when it is constructed, so a stream made while building the
    // plan would write a comma unless it is given another locale.
    for (const Case& c : cases) {
        EncoderJobInput in = jobInput();
        c.change(in);
        const EncoderJobPlan plan = BuildEncoderJob(in);
        EXPECT_EQ(plan.input.Options, c.input) << c.what;
        EXPECT_EQ(plan.output.Options, c.output) << c.what;
        EXPECT_EQ(plan.output.VideoInputHook, c.hook) << c.what;
        EXPECT_FALSE(plan.output.VideoOutputHook);
        EXPECT_EQ(plan.output.VideoHookBitsPixel, 32);
        // The GIF's name is the video's full name with .gif added, so videos that differ only in
        // extension get different files.
        EXPECT_EQ(plan.outputFileName, "/pics/OutputPics/holiday.mp4.gif") << c.what;
        // Every size value reaches the parser as the single word after -s.
        const std::vector<std::string> words = SplitCommandLine(plan.output.Options);
        // Options come as name and value pairs. An odd count would mean that a value was lost or
        // split in two, and the names would no longer sit at the even places checked below.
        EXPECT_EQ(words.size() % 2, 0u) << c.what;
        for (size_t i = 0; i < words.size(); i += 2)
            EXPECT_TRUE(words[i] == "-r" || words[i] == "-t" || words[i] == "-s") << c.what;
    }
    // The checks in the loop are EXPECTs, which do not return on failure, so this line is still
    // reached; a fatal check there would leave the comma locale to later tests.
    std::locale::global(before);

    EncoderJobInput in = jobInput();
    // Without the closing slash the path must come out the same as with it.
    in.outputFolder = "/pics";
    EXPECT_EQ(BuildEncoderJob(in).outputFileName, "/pics/OutputPics/holiday.mp4.gif");
}

TEST(EncoderJobOptions, DecimalRuleAndSeconds) {
    EXPECT_EQ(DecimalRule("  -r 1,5 "), "-r 1.5");
    // A second point is dropped and its digits stay, so 12.3.4 becomes 12.34 and is not cut to
    // 12.3.
    EXPECT_EQ(DecimalRule("-t 12.3.4"), "-t 12.34");
    EXPECT_EQ(DecimalRule("-r 25"), "-r 25");
    // A name without a value still gets the separating blank.
    EXPECT_EQ(DecimalRule("-r"), "-r ");
    EXPECT_EQ(OptionSeconds(5000000), "5");
    EXPECT_EQ(OptionSeconds(10500000), "10.5");
    EXPECT_EQ(OptionSeconds(40000), "0.04");
    EXPECT_EQ(OptionSeconds(0), "0");
    // 3723000001 does not fit a signed 32-bit integer, and its last microsecond needs all six
    // decimals.
    EXPECT_EQ(OptionSeconds(3723000001), "3723.000001");
}

class EncoderJobStart : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test uses the engine
    // without its libraries.
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }
    // Delivers queued calls until the handler sets the flag, then clears it so that the next run
    // can be waited for. On a timeout the ASSERT leaves only this helper: the calling test goes on
    // and the flag is not cleared.
    void waitForTheEnd() {
        ASSERT_TRUE(test::pumpUntil(
            calls, [this] { return ended; }, test::kEventDeadline))
            << "the run never ended";
        ended = false;
    }
    test::TempDir dir;
    // Declared before the engine, which holds its address: members are destroyed in reverse order,
    // so the queue outlives the engine.
    MainThreadCalls calls;
    TFFEncoder engine{&calls};
    bool ended = false;
};

TEST_F(EncoderJobStart, FailuresKeepNoTaskAndSayWhy) {
    fs::create_directory(dir.file("OutputPics"));
    EncoderJobInput in = jobInput();
    in.videoPath = test::fixture("random.mp4");
    in.outputFolder = dir.path().string();
    std::string message;
    EXPECT_FALSE(StartEncoderJob(engine, BuildEncoderJob(in), message));
    EXPECT_TRUE(message.starts_with("Cannot do convert, Error: ")) << message;
    // The fixed prefix is 26 characters long, so a longer message shows that a reason follows it.
    EXPECT_GT(message.size(), 26u);
    EXPECT_EQ(engine.TaskCount(), 0);

    in.videoPath = test::fixture("clip25.mp4");
    // The clip lasts 4 seconds, so the default start at 5 would lie beyond its end. Starting at 0
    // leaves the size as the cause of the failure.
    in.rangeStartUs = 0;
    in.size.widthText = " -y out.gif";
    EXPECT_FALSE(StartEncoderJob(engine, BuildEncoderJob(in), message));
    EXPECT_EQ(message, "Cannot do convert, Error: Invalid frame size:  -y out.gifx180.");
    EXPECT_EQ(engine.TaskCount(), 0) << "the task is removed";
    EXPECT_FALSE(fs::exists(dir.file("out.gif")));
}

TEST_F(EncoderJobStart, AJobWritesTheGifAndReplacesAnEarlierOne) {
    fs::create_directory(dir.file("OutputPics"));
    // The second name makes the GIF's name 255 bytes, the file system's limit: the
    // temporary file beside it must still fit.
    for (const std::string& video : {std::string("clip25.mp4"), std::string(247, 'v') + ".mp4"}) {
        SCOPED_TRACE(video.size());
        const std::string videoPath = dir.file(video);
        fs::copy_file(test::fixture("clip25.mp4"), videoPath);
        // The long name is 247 + 4 = 251 bytes for the video, and .gif brings it to 255.
        const std::string gif = dir.file("OutputPics/" + video + ".gif");
        EncoderJobInput in = jobInput();
        in.videoPath = videoPath;
        in.outputFolder = dir.path().string();
        in.rangeStartUs = 1000000;
        in.rangeEndUs = 2000000;
        in.imagesPerSecondText = "5";
        in.size = {};
        in.effect = Effect::None;
        bool finished = false;
        std::string failure;
        // The engine reports each task under its own index and then the end of the whole run under
        // a negative one. The result is taken from the first kind and the wait ends on the second,
        // when the engine has no more to report for this run.
        engine.OnTerminate = [&](TFFEncoder&, const TTerminateInfo& t) {
            if (t.TaskIndex >= 0) {
                finished = t.Finished && !t.Exception;
                failure = t.ExceptionMsg;
            }
            if (t.TaskIndex < 0) ended = true;
        };
        // The second round finds the GIF of the first in place and must still succeed.
        for (int run = 0; run < 2; ++run) {
            std::string message;
            ASSERT_TRUE(StartEncoderJob(engine, BuildEncoderJob(in), message)) << message;
            waitForTheEnd();
            EXPECT_TRUE(finished) << failure;
        }
        TFFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(gif));
        int frames = 0;
        while (dec.Decode()) {
            Picture p;
            dec.CopyToBitmap(p);
            // Five pictures per second from a 25 frames per second clip take every fifth frame,
            // and the range begins at 1 second: 25, 30, 35, 40, 45.
            EXPECT_EQ(test::frameIndexOf(p), 25 + 5 * frames) << frames;
            ++frames;
        }
        EXPECT_EQ(frames, 5);
        // The first video's GIF is still there in the second round, hence 1 and then 2 entries; a
        // leftover file would raise the count.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("OutputPics")), {}),
                  video == "clip25.mp4" ? 1 : 2)
            << "no temporary file is left";
    }
}

// A run names how it ended: the whole GIF written, a job that cannot start (with the
// reason, and no task kept), and a stop asked for while the engine works (the engine is
// idle once the wait returns).
TEST_F(EncoderJobStart, ARunSaysHowItEnded) {
    fs::create_directory(dir.file("OutputPics"));
    struct Case {
        const char* what;
        const char* video;
        bool stopAtOnce;
        EncoderRunEnd end;
    };
    const Case cases[] = {
        {"a whole run", "clip25.mp4", false, EncoderRunEnd::Finished},
        {"a video the engine cannot read", "random.mp4", false, EncoderRunEnd::NotStarted},
        {"a stop while it works", "clip25.mp4", true, EncoderRunEnd::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncoderJobInput in = jobInput();
        in.videoPath = test::fixture(c.video);
        in.outputFolder = dir.path().string();
        in.rangeStartUs = 0;
        // The stopped case gets the whole 4 seconds, so that there is work left when the stop is
        // asked for.
        in.rangeEndUs = c.stopAtOnce ? 4000000 : 1000000;
        in.imagesPerSecondText = "5";
        in.size = {};
        in.effect = Effect::None;
        const EncoderJobPlan plan = BuildEncoderJob(in);
        // Two cases share a video and therefore an output name. Removing the file first means that
        // a GIF found later was written by this run; removing a missing file is not an error.
        fs::remove(plan.outputFileName);
        EncoderRun run(engine);
        // Set before the start so that no report can be missed. It refers to this round's run, and
        // the next round replaces it before starting its own.
        engine.OnTerminate = [&run](TFFEncoder&, const TTerminateInfo& t) { run.report(t); };
        if (!run.start(plan)) {
            EXPECT_EQ(c.end, EncoderRunEnd::NotStarted);
            EXPECT_EQ(run.result().end, EncoderRunEnd::NotStarted);
            EXPECT_TRUE(run.result().message.starts_with("Cannot do convert, Error: "))
                << run.result().message;
            EXPECT_EQ(engine.TaskCount(), 0);
            continue;
        }
        // A run that never ends is stopped at the deadline and fails the case.
        const auto deadline = std::chrono::steady_clock::now() + test::kEventDeadline;
        // The first callable says whether to stop, the second delivers queued engine calls for up
        // to 20 ms. That delivery is what brings the final report to the run, so the wait could
        // not end without it.
        const EncoderRunResult r =
            run.wait([&] { return c.stopAtOnce || std::chrono::steady_clock::now() > deadline; },
                     [this] { calls.waitAndDeliver(std::chrono::milliseconds(20)); });
        EXPECT_EQ(r.end, c.end) << r.message;
        EXPECT_FALSE(engine.Working());
        if (c.end == EncoderRunEnd::Finished) {
            EXPECT_TRUE(run.ended());
            EXPECT_TRUE(fs::exists(plan.outputFileName));
        }
    }
}

TEST(EncoderJobProgress, RatioOfTheExpectedOutput) {
    TProgressInfo p;
    p.CurrentDuration = 2500000;
    p.TotalDuration = 10000000;
    EXPECT_DOUBLE_EQ(ProgressRatio(p), 0.25);
    p.CurrentDuration = 0;
    EXPECT_DOUBLE_EQ(ProgressRatio(p), 0.0);
    // Plain division would give 0/0 here, which is NaN and not below zero, so an unknown total
    // needs its own branch to yield a negative ratio.
    p.TotalDuration = 0;
    EXPECT_LT(ProgressRatio(p), 0.0);
    // Division fails here too: 0 / -1 is negative zero, which does not compare as less than 0.
    p.TotalDuration = -1;
    EXPECT_LT(ProgressRatio(p), 0.0);
}

} // namespace
