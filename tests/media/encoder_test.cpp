// The transcoding engine on real clips: opening and option errors, a run that ends by
// itself, a stopped run, and the video hooks with their bitmap round trip.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/effects.h"
#include "media/ff_decoder.h"
#include "media/ff_encoder.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// One event as the main thread saw it.
struct Event {
    char kind; // 'p' progress, 't' termination
    int32_t taskIndex;
    int32_t fileIndex;
    bool finished;
    bool onMainThread;
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::loadLibraries());
        engine.OnProgress = [this](TFFEncoder&, const TProgressInfo& p) {
            events.push_back({'p', p.TaskIndex, p.FileIndex, false, calls.isMainThread()});
            lastProgress = p;
        };
        engine.OnTerminate = [this](TFFEncoder&, const TTerminateInfo& t) {
            events.push_back({'t', t.TaskIndex, 0, t.Finished, calls.isMainThread()});
            if (t.TaskIndex < 0) ended = true;
            if (t.TaskIndex >= 0) terminate = t;
        };
    }

    // A task from clip25.mp4 (4 s, 25 fps) to a GIF with these output options.
    int addGif(const std::string& outputOptions, bool inputHook = false,
               const std::string& inputOptions = {}) {
        const int task = engine.AddTask(test::fixture("clip25.mp4"), inputOptions);
        EXPECT_EQ(task, 0) << engine.LastErrMsg();
        TOutputOptions out;
        out.Options = outputOptions;
        out.VideoInputHook = inputHook;
        EXPECT_GE(engine.SetOutput(task, gif, out), 0) << engine.LastErrMsg();
        return task;
    }
    void pumpUntilEnded() {
        while (!ended)
            calls.waitAndDeliver(std::chrono::milliseconds(50));
    }
    // The frames of the written GIF, as 32-bit pictures.
    std::vector<Picture> gifFrames() {
        std::vector<Picture> frames;
        TFFDecoder dec;
        EXPECT_TRUE(dec.LoadFile(gif)) << dec.LastErrMsg();
        while (dec.Decode()) {
            Picture p;
            dec.CopyToBitmap(p);
            frames.push_back(std::move(p));
        }
        return frames;
    }

    test::TempDir dir;
    std::string gif = dir.file("out.gif");
    TMainThreadCalls calls;
    TFFEncoder engine{&calls};
    std::vector<Event> events;
    TProgressInfo lastProgress;
    TTerminateInfo terminate;
    bool ended = false;
};

TEST_F(Engine, AddTaskRefusesAFileThatIsNoVideo) {
    EXPECT_EQ(engine.AddTask(test::fixture("random.mp4")), -1);
    EXPECT_FALSE(engine.LastErrMsg().empty());
    EXPECT_EQ(engine.AddTask(dir.file("missing.mp4")), -1);
    EXPECT_FALSE(engine.LastErrMsg().empty());
    EXPECT_EQ(engine.TaskCount(), 0);
}

TEST_F(Engine, InvalidOptionsFailWithTheParsersMessage) {
    struct Case {
        bool input;
        std::string options;
        std::string message;
    };
    const Case cases[] = {
        {false, " -s 12.5", "Invalid frame size: 12.5."},
        {false, " -s 12.5x180", "Invalid frame size: 12.5x180."},
        {false, " -r 2 -frobnicate 1", "Unrecognized option 'frobnicate'."},
        {false, " -r", "Missing argument for option 'r'."},
        {false, " -r abc", "Invalid framerate value: abc"},
        {false, " -t soon", "Invalid duration for t: soon"},
        {false, " -c:v nosuchcodec", "Unknown encoder 'nosuchcodec'"},
        {false, " -vf movie=/etc/passwd", "The filter 'movie' is not allowed"},
        {false, " -vf \"scale=2:2, nosuchfilter\"", "No such filter: 'nosuchfilter'"},
        {false, " -vn", "Output file #0 does not contain any stream"},
        {false, " -s 320x240 extra.gif",
         "Unexpected argument 'extra.gif': only options may be given here"},
        {true, " -ss x", "Invalid duration for ss: x"},
        {true, " -s 320x240", "Option s cannot be applied to an input file."},
    };
    for (const Case& c : cases) {
        engine.ClearTasks();
        if (c.input) {
            EXPECT_EQ(engine.AddTask(test::fixture("clip25.mp4"), c.options), -1) << c.options;
            EXPECT_EQ(engine.TaskCount(), 0);
        } else {
            const int task = engine.AddTask(test::fixture("clip25.mp4"));
            ASSERT_EQ(task, 0);
            TOutputOptions out;
            out.Options = c.options;
            EXPECT_LT(engine.SetOutput(task, gif, out), 0) << c.options;
            EXPECT_EQ(engine.TaskCount(), 1) << "the task stays until removed";
        }
        EXPECT_EQ(engine.LastErrMsg(), c.message) << c.options;
        EXPECT_FALSE(fs::exists(gif));
    }
    engine.ClearTasks();
    ASSERT_EQ(engine.AddTask(test::fixture("clip25.mp4")), 0);
    TOutputOptions out;
    EXPECT_EQ(engine.SetOutput(5, gif, out), -1);
    EXPECT_EQ(engine.LastErrMsg(), "The task #5 had been released.");
    out.VideoHookBitsPixel = 12;
    EXPECT_LT(engine.SetOutput(0, gif, out), 0);
    EXPECT_EQ(engine.LastErrMsg(), "Invalid BitsPixel 12");
}

TEST_F(Engine, ADurationLimitEndsTheRunByItself) {
    engine.ProgressInterval = 0; // report after every step
    addGif(" -r 5 -t 2");
    engine.Start(1);
    EXPECT_THROW(engine.Start(1), TEncoderError);
    EXPECT_THROW(engine.ClearTasks(), TEncoderError);
    pumpUntilEnded();
    engine.Stop(true);

    EXPECT_TRUE(terminate.Finished);
    EXPECT_FALSE(terminate.Exception) << terminate.ExceptionMsg;
    ASSERT_GE(events.size(), 3u);
    // ... progress reports, the final one (-1), the task's end, then the run's end.
    const Event& final = events[events.size() - 3];
    EXPECT_EQ(final.kind, 'p');
    EXPECT_EQ(final.fileIndex, -1);
    EXPECT_EQ(events[events.size() - 2].kind, 't');
    EXPECT_EQ(events[events.size() - 2].taskIndex, 0);
    EXPECT_EQ(events.back().kind, 't');
    EXPECT_EQ(events.back().taskIndex, -1);
    for (const Event& e : events)
        EXPECT_TRUE(e.onMainThread);
    EXPECT_EQ(lastProgress.TotalDuration, 2000000);
    EXPECT_EQ(lastProgress.FrameNumber, 10);

    // 2 s at 5 frames per second: source frames 0, 5, 10, ... 45.
    const std::vector<Picture> frames = gifFrames();
    ASSERT_EQ(frames.size(), 10u);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(test::frameIndexOf(frames[k]), 5 * k) << k;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "out.gif") << "no temporary file is left";
}

TEST_F(Engine, InputSeekAndSizeKeepTheirMeaning) {
    addGif(" -r 25 -t 0.2 -s 160x120", false, " -ss 1.6");
    engine.Start(1);
    pumpUntilEnded();
    const std::vector<Picture> frames = gifFrames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].width(), 160);
    EXPECT_EQ(frames[0].height(), 120);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(test::frameIndexOf(frames[k]), 40 + k) << k; // 1.6 s is frame 40
}

TEST_F(Engine, StopWaitsForTheWorkerAndStillEndsTheRun) {
    std::atomic<bool> reached{false};
    std::atomic<int> hookCalls{0};
    addGif(" -r 25", true);
    engine.setVideoHooks(
        [&](TFFEncoder& e, THookInfo& info) {
            ++hookCalls;
            if (info.FrameNumber == 3) {
                reached = true;
                // Hold the worker here until the stop has been asked for.
                while (!e.Task(0).StopRequested())
                    std::this_thread::yield();
            }
        },
        nullptr);
    engine.Start(1);
    while (!reached)
        calls.waitAndDeliver(std::chrono::milliseconds(10));
    engine.Stop(true);

    EXPECT_FALSE(engine.Working());
    EXPECT_TRUE(ended) << "Stop(true) returns after the run's last notification";
    EXPECT_FALSE(terminate.Finished);
    EXPECT_LT(hookCalls.load(), 100);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].taskIndex, 0);
    EXPECT_EQ(events.back().taskIndex, -1);
    // The stopped run still closes its output properly.
    EXPECT_FALSE(gifFrames().empty());
}

TEST_F(Engine, AHookThatAsksToStopIsNotCalledAgain) {
    std::atomic<int> hookCalls{0};
    addGif(" -r 5 -t 1", true);
    engine.setVideoHooks(
        [&](TFFEncoder&, THookInfo& info) {
            ++hookCalls;
            EXPECT_EQ(info.FrameNumber, 1);
            info.StopHook = true;
        },
        nullptr);
    engine.Start(1);
    pumpUntilEnded();
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_TRUE(terminate.Finished);
}

TEST_F(Engine, InputHookChangesTheFramesThatAreWritten) {
    addGif(" -r 5 -t 1", true);
    engine.setVideoHooks(
        [](TFFEncoder&, THookInfo& info) {
            ASSERT_EQ(info.Bitmap->bytesPerPixel(), 4);
            ASSERT_EQ(info.Bitmap->width(), 320);
            ApplyEffect(*info.Bitmap, Effect::Invert, EffectVariant::Frame);
        },
        nullptr);
    engine.Start(1);
    pumpUntilEnded();
    std::vector<Picture> frames = gifFrames();
    ASSERT_EQ(frames.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NE(test::frameIndexOf(frames[k]), 5 * k) << "the frame is a negative";
        ApplyEffect(frames[k], Effect::Invert, EffectVariant::Frame);
        EXPECT_EQ(test::frameIndexOf(frames[k]), 5 * k) << k;
    }
}

TEST_F(Engine, AHookThatFailsLeavesTheFrameUnchanged) {
    std::atomic<int> hookCalls{0};
    addGif(" -r 5 -t 1", true);
    engine.setVideoHooks(
        [&](TFFEncoder&, THookInfo& info) {
            ++hookCalls;
            ApplyEffect(*info.Bitmap, Effect::Invert, EffectVariant::Frame);
            throw std::runtime_error("hook failed");
        },
        nullptr);
    engine.Start(1);
    pumpUntilEnded();
    EXPECT_GT(hookCalls.load(), 1) << "the task goes on calling the hook";
    EXPECT_TRUE(terminate.Finished);
    const std::vector<Picture> frames = gifFrames();
    ASSERT_EQ(frames.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(test::frameIndexOf(frames[k]), 5 * k) << k;
}

TEST_F(Engine, AFailedRunKeepsTheExistingFile) {
    {
        std::FILE* f = std::fopen(gif.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("an earlier picture", f);
        std::fclose(f);
    }
    addGif(" -pix_fmt yuv420p"); // the GIF encoder cannot take it: the run fails
    engine.Start(1);
    pumpUntilEnded();
    EXPECT_TRUE(terminate.Exception);
    EXPECT_FALSE(terminate.ExceptionMsg.empty());
    EXPECT_EQ(fs::file_size(gif), 18u) << "the earlier file is untouched";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

} // namespace

TEST(OptionWords, SplitLikeACommandLine) {
    EXPECT_EQ(SplitCommandLine("  -r 2   -t\t10.5 "),
              (std::vector<std::string>{"-r", "2", "-t", "10.5"}));
    EXPECT_EQ(SplitCommandLine(R"(-vf "scale=1:2, fps=3" -s "" x"y z")"),
              (std::vector<std::string>{"-vf", "scale=1:2, fps=3", "-s", "", "xy z"}));
    for (const std::string v : {"plain", " -y out.gif", "a\"b", "back\\slash\\", ""})
        EXPECT_EQ(SplitCommandLine("-s " + QuoteWord(v)), (std::vector<std::string>{"-s", v})) << v;
}
