// The transcoding engine on real clips: opening and option errors, a run that ends by
// itself, a stopped run, and the video hooks with their bitmap round trip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // Only meaningful for 't'; progress events store false here, and terminations store 0 as their
    // fileIndex.
    bool finished;
    bool onMainThread;
};

// Tests add a task, start the engine, pump the main thread's calls until the run has ended, and
// then check the recorded events and the GIF as read back by the decoder. Each test has its own
// directory and engine.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::loadLibraries());
        // events has no lock. By default both handlers run on the main thread while it pumps or
        // stops the engine; the one test that turns this off reads the list only after Stop(true).
        engine.OnProgress = [this](TFFEncoder&, const TProgressInfo& p) {
            events.push_back({'p', p.TaskIndex, p.FileIndex, false, calls.isMainThread()});
            lastProgress = p;
        };
        engine.OnTerminate = [this](TFFEncoder&, const TTerminateInfo& t) {
            events.push_back({'t', t.TaskIndex, 0, t.Finished, calls.isMainThread()});
            // A negative TaskIndex announces the end of the whole run, which comes after the end
            // of the task. terminate keeps the task's notice only, so the later one cannot
            // overwrite its result.
            if (t.TaskIndex < 0) ended = true;
            if (t.TaskIndex >= 0) terminate = t;
        };
    }

    // A task from clip25.mp4 (4 s, 25 fps) to a GIF with these output options.
    int addGif(const std::string& outputOptions, bool inputHook = false,
               const std::string& inputOptions = {}) {
        // The index must come out as 0, so this helper needs an engine without tasks; a test that
        // calls it again clears them first.
        const int task = engine.AddTask(test::fixture("clip25.mp4"), inputOptions);
        // The checks here are EXPECT because gtest's fatal ASSERT works only in functions that
        // return void.
        EXPECT_EQ(task, 0) << engine.LastErrMsg();
        TOutputOptions out;
        out.Options = outputOptions;
        out.VideoInputHook = inputHook;
        EXPECT_GE(engine.SetOutput(task, gif, out), 0) << engine.LastErrMsg();
        return task;
    }
    void pumpUntilEnded() {
        // Events for the main thread are delivered only while it pumps, so simply waiting for
        // ended would never finish. The deadline turns a hung run into a failure.
        ASSERT_TRUE(test::pumpUntil(
            calls, [this] { return ended; }, test::kEventDeadline))
            << "the run never ended";
    }
    // The frames of the written GIF, as 32-bit pictures.
    std::vector<Picture> gifFrames() {
        std::vector<Picture> frames;
        TFFDecoder dec;
        // The file is read back through the project's own decoder, so call this only once the run
        // has ended and the GIF is closed.
        EXPECT_TRUE(dec.LoadFile(gif)) << dec.LastErrMsg();
        while (dec.Decode()) {
            Picture p;
            dec.CopyToBitmap(p);
            frames.push_back(std::move(p));
        }
        return frames;
    }

    // A fresh run of the engine from input to the GIF with these output options; the input
    // hook records the size and bright corner of the first picture it is handed.
    void runGif(const std::string& input, const std::string& outputOptions) {
        // Tests call this several times on one engine. Clearing the tasks brings the index back to
        // 0, and ended must be reset because the previous run left it true and the pump would
        // return at once.
        engine.ClearTasks();
        ended = false;
        ASSERT_EQ(engine.AddTask(input), 0) << engine.LastErrMsg();
        TOutputOptions out;
        out.Options = outputOptions;
        out.VideoInputHook = true;
        ASSERT_GE(engine.SetOutput(0, gif, out), 0) << engine.LastErrMsg();
        // Emptied so that a run whose hook is not called cannot pass with the picture of the run
        // before.
        hooked = Picture();
        engine.setVideoHooks(
            [this](TFFEncoder&, THookInfo& info) {
                // Frame numbers start at 1. The bitmap is copied because the test examines it
                // after the run, long after the hook has returned.
                if (info.FrameNumber == 1) hooked = *info.Bitmap;
                info.Update = false;
            },
            nullptr);
        engine.Start(1);
        pumpUntilEnded();
        EXPECT_TRUE(terminate.Finished);
        EXPECT_FALSE(terminate.Exception) << terminate.ExceptionMsg;
    }

    test::TempDir dir;
    // Initialised from dir, so it has to be declared after it: members are built in the order of
    // declaration.
    std::string gif = dir.file("out.gif");
    Picture hooked;
    MainThreadCalls calls;
    // The engine holds a pointer to calls. Declared in this order, calls is built before the
    // engine and destroyed after it.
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
    // A refused file leaves no task behind, so the caller has nothing to remove.
    EXPECT_EQ(engine.TaskCount(), 0);
}

TEST_F(Engine, InvalidOptionsFailWithTheParsersMessage) {
    struct Case {
        // Chooses the path: true hands the options to AddTask, false hands them to SetOutput after
        // a task without options was added.
        bool input;
        std::string options;
        // Compared as a whole, so any change in the engine's wording has to be made here too.
        std::string message;
    };
    // Some cases look alike but fail at different points. "-r" lacks its value while "-r abc" has
    // one that cannot be read; the quoted chain has a valid first filter, so the bad name is found
    // only if the whole chain is checked; "-s 320x240" is fine for an output and refused only
    // because it is given for the input.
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
        // Every round starts from an empty list, so the task added below has index 0 again.
        engine.ClearTasks();
        if (c.input) {
            // Input options are checked as the task is added, so a bad one means that no task
            // comes into being. A bad output option leaves the task in place without that output.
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
        // Checking options must not create the output file.
        EXPECT_FALSE(fs::exists(gif));
    }
    engine.ClearTasks();
    ASSERT_EQ(engine.AddTask(test::fixture("clip25.mp4")), 0);
    TOutputOptions out;
    // An index that was never handed out gets the same answer as a task that has been removed.
    EXPECT_EQ(engine.SetOutput(5, gif, out), -1);
    EXPECT_EQ(engine.LastErrMsg(), "The task #5 had been released.");
    // The depth of the hook's bitmap is checked along with the output options, before any run
    // starts.
    out.VideoHookBitsPixel = 12;
    EXPECT_LT(engine.SetOutput(0, gif, out), 0);
    EXPECT_EQ(engine.LastErrMsg(), "Invalid BitsPixel 12");
}

TEST_F(Engine, ADurationLimitEndsTheRunByItself) {
    addGif(" -r 5 -t 2");
    engine.Start(1, {.ProgressInterval = 0}); // report after every step
    // Nothing has pumped the main thread's calls yet, so the run's last event is still to come.
    // Until then a second Start, and a change to the task list, are refused with an exception.
    EXPECT_THROW(engine.Start(1), EncoderError);
    EXPECT_THROW(engine.ClearTasks(), EncoderError);
    pumpUntilEnded();
    // Stopping a run that has ended by itself must change nothing: Finished is still expected to
    // be true below.
    engine.Stop(true);

    EXPECT_TRUE(terminate.Finished);
    EXPECT_FALSE(terminate.Exception) << terminate.ExceptionMsg;
    // Fatal, because the lines below index back from the end and would reach before the start of a
    // shorter list.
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
    // The total follows the output's limit of 2 s and not the 4 s of the clip; at 5 frames a
    // second that makes 10 frames.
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

// Start's settings hold for that run only: events off the main thread for one run, back
// on it for the next run started with the defaults.
TEST_F(Engine, EachRunKeepsTheSettingsItStartedWith) {
    // The order matters: the changed setting runs first, so the default run after it would show a
    // setting that had stuck.
    for (const bool onMain : {false, true}) {
        SCOPED_TRACE(onMain ? "default settings" : "events on the reporting thread");
        engine.ClearTasks();
        addGif(" -r 5 -t 0.4");
        events.clear();
        engine.Start(1, onMain ? RunSettings{} : RunSettings{.TriggerEventInMainThread = false});
        // Polls the engine and not ended: in the first round another thread writes that plain
        // flag, and in the second it is still true from the first.
        ASSERT_TRUE(test::pumpUntil(
            calls, [this] { return !engine.Working(); }, test::kEventDeadline))
            << "the run never ended";
        engine.Stop(true); // joins the worker: its last event has been recorded
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().taskIndex, -1);
        for (const Event& e : events)
            EXPECT_EQ(e.onMainThread, onMain) << e.kind;
    }
}

TEST_F(Engine, InputSeekAndSizeKeepTheirMeaning) {
    // -ss belongs to the input and -t counts from the point reached: 0.2 s at 25 frames a second
    // are five frames, 40 to 44. Frame 40 is no key frame (those come every 25), so the engine has
    // to decode on from frame 25 and drop what lies before the target.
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
    // Atomic because the hook runs on the worker while the test reads them on the main thread.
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
    // EXPECT and not ASSERT, so that Stop is reached even when the deadline passes. Returning here
    // would destroy reached and hookCalls while the hook may still be using them.
    EXPECT_TRUE(test::pumpUntil(
        calls, [&] { return reached.load(); }, test::kEventDeadline))
        << "the hook never reached picture 3";
    // Called on the main thread, where the last events have to be delivered, and no pump follows.
    // Stop therefore has to run the waiting calls itself while it waits for the worker; just
    // blocking would leave both sides waiting for each other.
    engine.Stop(true);

    EXPECT_FALSE(engine.Working());
    EXPECT_TRUE(ended) << "Stop(true) returns after the run's last notification";
    EXPECT_FALSE(terminate.Finished);
    // The whole clip has 100 frames at this rate, so fewer calls prove that the run was cut short.
    EXPECT_LT(hookCalls.load(), 100);
    ASSERT_GE(events.size(), 2u);
    // A stopped run keeps the order of a complete one: first the end of the task, then the end of
    // the run.
    EXPECT_EQ(events[events.size() - 2].taskIndex, 0);
    EXPECT_EQ(events.back().taskIndex, -1);
    // The stopped run still closes its output properly.
    EXPECT_FALSE(gifFrames().empty());
}

TEST_F(Engine, AHookThatAsksToStopIsNotCalledAgain) {
    std::atomic<int> hookCalls{0};
    // One second at 5 frames is five pictures, so without the request the hook would be called
    // five times.
    addGif(" -r 5 -t 1", true);
    engine.setVideoHooks(
        [&](TFFEncoder&, THookInfo& info) {
            ++hookCalls;
            EXPECT_EQ(info.FrameNumber, 1);
            // Ends the calls to the hook and not the task: the run still has to report Finished.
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
            // Inside the lambda an ASSERT leaves only this call of the hook; the failure is
            // recorded and the run goes on.
            ASSERT_EQ(info.Bitmap->bytesPerPixel(), 4);
            ASSERT_EQ(info.Bitmap->width(), 320);
            // Changes the engine's bitmap in place; there is no other way back for the pixels in
            // this hook.
            ApplyEffect(*info.Bitmap, Effect::Invert, EffectVariant::Frame);
        },
        nullptr);
    engine.Start(1);
    pumpUntilEnded();
    std::vector<Picture> frames = gifFrames();
    ASSERT_EQ(frames.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NE(test::frameIndexOf(frames[k]), 5 * k) << "the frame is a negative";
        // Inverting twice gives the first value back (255 - (255 - x) = x), so the original index
        // must be readable again. That shows the hook's change reached the file, and that it was
        // applied once.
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
            // The picture is changed before the throw on purpose: were the half-finished work
            // used, the frames would come out negative and the indices below would not match.
            ApplyEffect(*info.Bitmap, Effect::Invert, EffectVariant::Frame);
            throw std::runtime_error("hook failed");
        },
        nullptr);
    engine.Start(1);
    pumpUntilEnded();
    // An exception costs that one frame its change; it neither ends the task nor switches the hook
    // off as StopHook does.
    EXPECT_GT(hookCalls.load(), 1) << "the task goes on calling the hook";
    EXPECT_TRUE(terminate.Finished);
    const std::vector<Picture> frames = gifFrames();
    ASSERT_EQ(frames.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(test::frameIndexOf(frames[k]), 5 * k) << k;
}

TEST_F(Engine, AFailedRunKeepsTheExistingFile) {
    {
        // Puts a file at the output path first, so the test can see whether a failed run damages
        // it.
        std::FILE* f = std::fopen(gif.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("an earlier picture", f);
        std::fclose(f);
    }
    addGif(" -pix_fmt yuv420p"); // the GIF encoder cannot take it: the run fails
    // SetOutput has accepted the option, so the failure appears only during the run and arrives
    // through the termination event, not as an exception from Start.
    engine.Start(1);
    pumpUntilEnded();
    EXPECT_TRUE(terminate.Exception);
    EXPECT_FALSE(terminate.ExceptionMsg.empty());
    // The text is 18 characters long, and fputs writes no closing zero byte.
    EXPECT_EQ(fs::file_size(gif), 18u) << "the earlier file is untouched";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    // The earlier file is the only one in the directory, so the failed run has removed whatever it
    // wrote for itself.
    EXPECT_EQ(files, 1u);
}

// The ffmpeg tool, for making clips and for showing how it displays them.
bool tool(const std::string& args) {
    // The arguments pass through the shell, so filter graphs with semicolons or brackets need
    // quotes. -nostdin keeps the tool off the test's input, and -y lets loops write the same clip
    // name again.
    return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + args).c_str()) == 0;
}

// Which corner of a picture holds the bright marker: 0 top left, 1 top right, 2 bottom
// left, 3 bottom right; -1 when not exactly one does.
int brightCorner(const Picture& p) {
    // The samples lie 2 pixels in from each side. At a width of 6 they are columns 2 and 3; at 5
    // both would be column 2 and the corners could not be told apart.
    if (p.width() < 6 || p.height() < 6) return -1;
    const int xs[2] = {2, p.width() - 3}, ys[2] = {2, p.height() - 3};
    int found = -1;
    for (int c = 0; c < 4; ++c) {
        // c counts the corners row by row: c % 2 picks the column and c / 2 the row, so 2 means
        // left column, bottom row.
        const uint8_t* px = p.pixel(xs[c % 2], ys[c / 2]);
        if ((px[0] + px[1] + px[2]) / 3 < 160) continue;
        // A second bright corner makes the answer useless, so an all-white picture gives -1 just
        // like an all-black one.
        if (found >= 0) return -1;
        found = c;
    }
    return found;
}

int grey(const Picture& p, int x, int y) {
    const uint8_t* px = p.pixel(x, y);
    return (px[0] + px[1] + px[2]) / 3;
}

// The mean grey of the 16x16 square around (x, y): a GIF's few colours are dithered.
double meanGrey(const Picture& p, int x, int y) {
    // The square runs from 8 before the point to 7 after it, 256 pixels in all, so the point must
    // lie at least that far inside the picture. Around the centre of a patch 32 wide it covers
    // columns 8 to 23 and stays clear of the neighbours.
    double sum = 0;
    for (int dy = -8; dy < 8; ++dy)
        for (int dx = -8; dx < 8; ++dx)
            sum += grey(p, x + dx, y + dy);
    return sum / 256;
}

// 10 frames of 64x48, black with a white marker in the top left corner.
constexpr const char* kMarkerClip =
    "-f lavfi -i color=black:s=64x48:r=10:d=1,drawbox=x=0:y=0:w=16:h=12:color=white:t=fill "
    "-c:v libx264 -pix_fmt yuv420p ";

TEST_F(Engine, RotatedVideoComesOutUprightAsTheToolShowsIt) {
    const std::string plain = dir.file("plain.mp4");
    ASSERT_TRUE(tool(std::string(kMarkerClip) + plain));
    for (int rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const std::string clip = dir.file("rotated.mp4"), shown = dir.file("shown.gray");
        // -c copy leaves the coded pixels as they are and adds only the rotation entry, so an
        // upright result has to come from the engine's reading of it.
        ASSERT_TRUE(tool("-i " + plain +
                         " -c copy -metadata:s:v:0 rotate=" + std::to_string(rotate) + " " + clip));
        // The tool's own picture of the first frame, turned as it turns it by default.
        ASSERT_TRUE(tool("-i " + clip + " -frames:v 1 -f rawvideo -pix_fmt bgr24 " + shown));
        // A quarter turn swaps the sides, 64x48 to 48x64; a half turn keeps them.
        const int w = rotate == 180 ? 64 : 48, h = rotate == 180 ? 48 : 64;
        std::ifstream file(shown, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        // Raw video has no header and no padding, so the size is exact: 64 * 48 * 3 = 9216 bytes
        // for each of the three turns.
        ASSERT_EQ(bytes.size(), static_cast<size_t>(w * h * 3));
        Picture reference(w, h, 3);
        // Copied row by row because a Picture has a stride of its own, while the rows in the file
        // follow each other directly.
        for (int y = 0; y < h; ++y)
            std::memcpy(reference.row(y), bytes.data() + static_cast<size_t>(y) * w * 3, w * 3);
        const int corner = brightCorner(reference);
        ASSERT_GE(corner, 0);
        // The marker starts in corner 0. If the reference still had it there, an engine that
        // ignores the rotation would pass too. Which corner is right is taken from the tool and
        // not written down here.
        EXPECT_NE(corner, 0) << "the tool turned the picture";

        runGif(clip, " -r 10");
        EXPECT_EQ(hooked.width(), w) << "the input hook sees the upright picture";
        EXPECT_EQ(hooked.height(), h);
        EXPECT_EQ(brightCorner(hooked), corner);
        const std::vector<Picture> frames = gifFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].width(), w);
        EXPECT_EQ(frames[0].height(), h);
        EXPECT_EQ(brightCorner(frames[0]), corner);
    }
}

TEST_F(Engine, AnamorphicVideoComesOutWithSquarePixels) {
    // 90x48 pixels with a marker 10 pixels wide in storage, at a sample aspect ratio.
    struct Case {
        const char* what;
        const char* sar;
        int shownWidth;
        int markerWidth; // as shown
    };
    // 90 * 64 / 45 = 128 columns, and the marker grows from 10 to about 14. With a ratio of 300
    // the width would be 27000, so the stored 90 and the marker's 10 are expected unchanged;
    // max=1000 lets setsar state so large a ratio.
    const Case cases[] = {
        {"each pixel 64/45 as wide as high: shown 128x48", "64/45", 128, 14},
        {"an absurd ratio (shown 27000 wide): the stored width", "sar=300:max=1000", 90, 10},
    };
    const std::string clip = dir.file("anamorphic.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tool("-f lavfi -i color=black:s=90x48:r=10:d=1,drawbox=x=0:y=0:w=10:h=48:"
                         "color=white:t=fill,setsar=" +
                         std::string(c.sar) + " -c:v libx264 -pix_fmt yuv420p " + clip));
        runGif(clip, " -r 10");
        EXPECT_EQ(hooked.width(), c.shownWidth);
        EXPECT_EQ(hooked.height(), 48);
        const std::vector<Picture> frames = gifFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].width(), c.shownWidth) << "no -s: the shown size";
        EXPECT_EQ(frames[0].height(), 48);
        // Sampled just inside and just outside the marker's edge. For the stretched clip that is
        // columns 12 and 17: had the picture merely been padded to 128, the marker would end at 10
        // and column 12 would be dark.
        EXPECT_GT(grey(frames[0], c.markerWidth - 2, 24), 160);
        EXPECT_LT(grey(frames[0], c.markerWidth + 3, 24), 96);
    }

    // A size of the user's: that size, still square pixels (the GIF states no other ratio).
    ASSERT_TRUE(tool("-f lavfi -i color=black:s=90x48:r=10:d=1,setsar=64/45 -c:v libx264 "
                     "-pix_fmt yuv420p " +
                     clip));
    runGif(clip, " -r 10 -s 64x64");
    EXPECT_EQ(hooked.width(), 128) << "the hook comes before the size";
    const std::vector<Picture> frames = gifFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width(), 64);
    EXPECT_EQ(frames[0].height(), 64);
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(gif));
    const Rational sar = dec.FirstVideoStreamInfo().SAR;
    // A numerator of 0 means that no ratio is stated, which players show as square pixels.
    EXPECT_TRUE(sar.num == 0 || sar.num == sar.den) << sar.num << "/" << sar.den;
}

TEST_F(Engine, HdrVideoComesOutInSdr) {
    // SDR greys 64, 128 and 255 coded as PQ (BT.2020, 10 bits, 255 = 100 cd/m2). Through
    // the Mobius curve for a 1000 cd/m2 peak the two below its knee keep their level and
    // white is bent to about 215; read as if they were SDR they would be 61, 90 and 130
    // (grey and flat).
    const std::string clip = dir.file("pq.mp4");
    // Three patches of 32x32 side by side. The single quotes keep the shell from reading the
    // semicolons as ends of commands, and -qp 0 keeps the coding loss small, so that differences
    // come from the tone curve.
    ASSERT_TRUE(
        tool("-f lavfi -i 'color=c=0x404040:s=32x32:r=10:d=1,format=gbrp[a];"
             "color=c=0x808080:s=32x32:r=10:d=1,format=gbrp[b];"
             "color=c=0xFFFFFF:s=32x32:r=10:d=1,format=gbrp[c];[a][b][c]hstack=3,"
             "zscale=tin=709:pin=709:min=gbr:rin=pc:t=smpte2084:p=2020:m=2020_ncl:r=tv:npl=100,"
             "format=yuv420p10le' -c:v libx264 -qp 0 -color_trc smpte2084 -color_primaries bt2020 "
             "-colorspace bt2020nc " +
             clip));
    runGif(clip, " -r 10");
    const int expected[3] = {64, 128, 215};
    std::vector<Picture> frames = gifFrames();
    ASSERT_FALSE(frames.empty());
    for (int i = 0; i < 3; ++i) {
        // The centres are columns 16, 48 and 80. The hook's picture has not been through the GIF's
        // palette, so one pixel and a tolerance of 4 will do; the written frame is dithered and
        // needs the mean and twice the tolerance.
        EXPECT_NEAR(grey(hooked, 32 * i + 16, 16), expected[i], 4) << "hook, patch " << i;
        EXPECT_NEAR(meanGrey(frames[0], 32 * i + 16, 16), expected[i], 8) << "GIF, patch " << i;
    }
}

} // namespace

TEST(OptionWords, SplitLikeACommandLine) {
    // A run of spaces or tabs counts as one separator, and blanks at either end produce no empty
    // words.
    EXPECT_EQ(SplitCommandLine("  -r 2   -t\t10.5 "),
              (std::vector<std::string>{"-r", "2", "-t", "10.5"}));
    // Quotes keep blanks inside a word and disappear from it. An empty pair still yields a word,
    // and a quoted part that touches plain text joins it: x"y z" is one word.
    EXPECT_EQ(SplitCommandLine(R"(-vf "scale=1:2, fps=3" -s "" x"y z")"),
              (std::vector<std::string>{"-vf", "scale=1:2, fps=3", "-s", "", "xy z"}));
    // Whatever QuoteWord makes of a value, splitting must return that value as exactly one word.
    // The hard cases are a quote inside, a backslash at the very end, which must not swallow the
    // end of the word, and the empty string, which must not vanish.
    for (const std::string v : {"plain", " -y out.gif", "a\"b", "back\\slash\\", ""})
        EXPECT_EQ(SplitCommandLine("-s " + QuoteWord(v)), (std::vector<std::string>{"-s", v})) << v;
}
