// Choosing frames: scene starts over the kinds of change and the traps that are no change,
// the sharpest frame near each wanted time, leaving out repeated slides. The clips are
// generated and small; the extractor runs them as a user would, and its --json times say
// which frames were taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/repeat_filter.h"
#include "output/scene_detect.h"
#include "output/sharpness.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

using namespace kv;

namespace {

// Appended to the sources so that they agree in pixel format and pixel shape; ffmpeg's concat
// filter refuses to join parts whose picture shapes differ.
constexpr const char* kNorm = "format=yuv420p,setsar=1";

// Returns false when ffmpeg is missing or fails. -y lets a test write the same file name again for
// each case, and the input from /dev/null keeps ffmpeg from reading the terminal.
bool makeClip(const std::string& graph, const std::string& path) {
    const std::string command = "ffmpeg -v error -y -filter_complex " + test::shellQuoted(graph) +
                                " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p " +
                                test::shellQuoted(path) + " </dev/null";
    return std::system(command.c_str()) == 0;
}

// The times (seconds) of the pictures the extractor writes with `options`, in order.
std::vector<double> pictureTimes(const std::string& clip, std::vector<std::string> options) {
    test::TempDir out;
    std::vector<std::string> args = {"--quiet", "--json", "--format", "bmp"};
    args.insert(args.end(), options.begin(), options.end());
    // The clip and the output folder come after the options, and each call writes into a folder of
    // its own, so pictures of an earlier call cannot get in the way.
    args.insert(args.end(), {clip, out.path().string()});
    const test::ShellRun run = test::runShell(test::extractorCommand(args) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<double> times;
    // Reads the JSON as plain text: each "path" marks a picture, and the first "time" after it is
    // its time. The number starts 7 characters on, the length of "time": with its quotes and
    // colon, and stod stops at the first character that is no part of it.
    for (size_t at = run.output.find("\"path\":"); at != std::string::npos;
         at = run.output.find("\"path\":", at + 1)) {
        const size_t t = run.output.find("\"time\":", at);
        times.push_back(std::stod(run.output.substr(t + 7)));
    }
    return times;
}

// Puts all times into the failure message, since a single wrong count or time says little about
// what was taken.
std::string timesText(const std::vector<double>& times) {
    std::string text;
    for (double t : times)
        text += std::to_string(t) + " ";
    return text;
}

// Each expected time matched by one taken within `slack` seconds, and nothing else taken.
void expectTimes(const std::vector<double>& got, const std::vector<double>& want, double slack) {
    // Has to be fatal: the loop below indexes `got` by the length of `want`.
    ASSERT_EQ(got.size(), want.size()) << "taken: " << timesText(got);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], slack) << "taken: " << timesText(got);
}

// The generated sources can run without end, so trim sets the length; otherwise concat would never
// come to the next part. With 2 seconds the text ends in
// ",trim=duration=2.000000,format=yuv420p,setsar=1".
std::string source(const std::string& filter, double seconds) {
    return filter + ",trim=duration=" + std::to_string(seconds) + "," + kNorm;
}

} // namespace

// Each clip has at least one real change, so a detector that finds nothing fails as surely as one
// that takes flashes, pans or grain for cuts.
TEST(FramePicking, ScenesFindEveryKindOfChangeAndNoTrap) {
    test::TempDir work;
    const std::string s = "s=160x120:r=25";
    const std::string bars = "smptehdbars=" + s, t2 = "testsrc2=" + s, fractal = "mandelbrot=" + s,
                      grad = "gradients=" + s + ":speed=0.03:c0=ff8000:c1=0040ff:seed=5";
    // The times follow from the graphs. In the fade through black the first part ends at 3 s and
    // the fade in lasts 0.8 s, which gives 3.8. The dissolve starts at 2 s and lasts 1 s, which
    // gives 3.
    struct Case {
        const char* name;
        std::string graph;
        std::vector<double> changes; // seconds, after the first picture at 0
    } cases[] = {
        {"hard cuts",
         source(t2, 2) + "[a];" + source(bars, 2) + "[b];" + source(fractal, 2) +
             "[c];[a][b][c]concat=n=3",
         {2, 4}},
        {"fade through black: the first whole picture after it",
         source(t2, 3) + ",fade=t=out:st=2.2:d=0.8[a];" + source(fractal, 3) +
             ",fade=t=in:st=0:d=0.8[b];[a][b]concat=n=2",
         {3.8}},
        {"fade through white",
         source(t2, 3) + ",fade=t=out:st=2.2:d=0.8:color=white[a];" + source(grad, 3) +
             ",fade=t=in:st=0:d=0.8:color=white[b];[a][b]concat=n=2",
         {3.8}},
        {"a dissolve, taken where it ends",
         source(t2, 3) + "[a];" + source(fractal, 3) +
             "[b];[a][b]xfade=transition=fade:duration=1:offset=2",
         {3}},
        {"two-frame flashes are no cuts",
         source(t2, 3) + "[a];" + source(grad, 3) + "[b];" + source(bars, 6) +
             "[away];[a][b]concat=n=2[base];[base][away]overlay=enable='between(n,30,31)'," +
             "drawbox=c=white:t=fill:enable='between(n,12,13)+between(n,100,101)'," +
             "eq=brightness=0.35:enable='between(n,50,51)'",
         {3}},
        {"colours drifting on to the very end are no dissolve",
         source(t2, 3) + "[a];" +
             source("gradients=" + s + ":speed=0.03:c0=4a1080:c1=80d8b0:seed=201", 3) +
             "[b];[a][b]concat=n=2",
         {3}},
        {"fast pans and a zoom are no cuts",
         "testsrc2=s=1200x120:r=25:d=3,crop=160:120:x='t*300':y=0," + std::string(kNorm) +
             "[a];mandelbrot=s=160x120:r=25:start_scale=3:end_scale=0.05,trim=duration=3," + kNorm +
             "[b];[a][b]concat=n=2",
         {3}},
        {"a change in the lower half only (a caption, half a slide)",
         source(t2, 4) + "[a];smptehdbars=s=160x60:r=25,trim=duration=4," + kNorm +
             "[low];[a][low]overlay=x=0:y=60:enable='gte(t,2)'",
         {2}},
        {"heavy grain hides no cut and makes none",
         source(t2, 2) + "[a];" + source(bars, 2) + "[b];" + source(grad, 2) +
             "[c];[a][b][c]concat=n=3,noise=alls=40:allf=t+u",
         {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = work.file("clip.mp4");
        ASSERT_TRUE(makeClip(c.graph, clip));
        // The first picture of a clip always starts a scene here, so 0 is put before the listed
        // changes.
        std::vector<double> want = {0};
        want.insert(want.end(), c.changes.begin(), c.changes.end());
        // Two frames either way.
        expectTimes(pictureTimes(clip, {"--scenes"}), want, 0.081);
    }
}

TEST(FramePicking, ALeadInFromBlackStartsAtTheFirstWholePicture) {
    test::TempDir work;
    const std::string clip = work.file("leadin.mp4");
    // One second of black, a fade in over 0.8 s, then the picture; a cut at 4 s.
    ASSERT_TRUE(makeClip("color=black:s=160x120:r=25:d=1," + std::string(kNorm) + "[k];" +
                             source("testsrc2=s=160x120:r=25", 3) + ",fade=t=in:st=0:d=0.8[a];" +
                             source("smptehdbars=s=160x120:r=25", 2) + "[b];[k][a][b]concat=n=3",
                         clip));
    // The black start gives no picture, so the first time is not 0: 1 s of black and 0.8 s of fade
    // give 1.8. The cut comes after 1 s and 3 s of the first two parts, at 4.
    expectTimes(pictureTimes(clip, {"--scenes"}), {1.8, 4}, 0.081);
}

TEST(FramePicking, ScenesWithIpsTakeAtMostThatManyASecond) {
    test::TempDir work;
    const std::string clip = work.file("cuts.mp4");
    std::string graph, inputs;
    const char* sources[] = {"testsrc2", "smptehdbars", "mandelbrot", "rgbtestsrc"};
    // Four sources of one second each give cuts at 1, 2 and 3 s. The labels are gathered on their
    // own because concat needs them together, as "[s0][s1][s2][s3]concat=n=4".
    for (int i = 0; i < 4; ++i) {
        graph += source(std::string(sources[i]) + "=s=160x120:r=25", 1) + "[s" + std::to_string(i) +
                 "];";
        inputs += "[s" + std::to_string(i) + "]";
    }
    ASSERT_TRUE(makeClip(graph + inputs + "concat=n=4", clip));
    // The slack of 1 ms is far below the 40 ms between frames, so exactly the first frame of each
    // scene has to be taken.
    expectTimes(pictureTimes(clip, {"--scenes=0.05"}), {0, 1, 2, 3}, 0.001);
    // At 0.5 pictures a second two of them must be at least 2 s apart: 0 is taken, 1 is too early,
    // 2 is taken, and 3 is too early again.
    expectTimes(pictureTimes(clip, {"--scenes", "--ips", "0.5"}), {0, 2}, 0.001);
}

TEST(FramePicking, TheSharpestFrameOfEachSecondIsTaken) {
    test::TempDir work;
    const std::string clip = work.file("blur.mp4");
    // Every frame is blurred but one a second, 0.28 s after the whole second; the frames next
    // to it are blurred less than the rest, so the choice is not only sharp against blurred.
    ASSERT_TRUE(makeClip("testsrc=s=160x120:r=25:d=4,gblur=sigma=4:enable='not(between(mod(n,25),"
                         "6,8))',gblur=sigma=1.2:enable='eq(mod(n,25),6)+eq(mod(n,25),8)'," +
                             std::string(kNorm),
                         clip));
    // Frame 7 of every 25 is the one left without blur, and 7 / 25 = 0.28 s. Frames 6 and 8 get
    // the weak blur and the others the strong one, so being off by a single frame fails.
    const std::vector<double> sharp = {0.28, 1.28, 2.28, 3.28};
    expectTimes(pictureTimes(clip, {"--sharpest"}), sharp, 0.001);
    // Without --sharpest: the frames at the whole seconds.
    expectTimes(pictureTimes(clip, {}), {0, 1, 2, 3}, 0.001);
}

TEST(FramePicking, SharpnessRanksFramesAndAvoidsNearBlackAndWhite) {
    // Fine stripes are sharp, a flat grey is not; stripes on black are sharp but near black.
    const auto picture = [](int low, int high, int period) {
        Picture p(64, 48, 3);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const uint8_t v = static_cast<uint8_t>((x / period) % 2 ? high : low);
                uint8_t* px = p.pixel(x, y);
                px[0] = px[1] = px[2] = v;
            }
        return p;
    };
    const Sharpness fine = MeasureSharpness(picture(60, 200, 1));
    const Sharpness coarse = MeasureSharpness(picture(60, 200, 8));
    const Sharpness flat = MeasureSharpness(picture(128, 128, 1));
    const Sharpness dark = MeasureSharpness(picture(0, 16, 1));
    const Sharpness bright = MeasureSharpness(picture(250, 255, 1));
    // A Laplacian is zero everywhere on a flat picture, so its variance can be compared exactly;
    // the mean brightness gets some room for rounding.
    EXPECT_EQ(flat.laplacianVariance, 0);
    EXPECT_NEAR(flat.meanLuma, 128, 0.5);
    // A candidate near black or white loses to a normal picture however sharp it is, and a normal
    // one beats it even when flat. Sharpness decides only between two of the same kind, as in the
    // last case.
    struct Case {
        const char* name;
        Sharpness candidate, best;
        bool better;
    } cases[] = {
        {"finer detail wins", fine, coarse, true},
        {"coarser detail loses", coarse, fine, false},
        {"detail beats flat", coarse, flat, true},
        {"near black loses to flat grey", dark, flat, false},
        {"flat grey beats near black", flat, dark, true},
        {"near white loses too", bright, coarse, false},
        {"between two near-black frames the sharper wins", dark, MeasureSharpness(picture(0, 0, 1)),
         true},
    };
    // The mean brightness of the stripes is about 8 for the dark picture and 252 for the bright
    // one. Without these two checks the cases below could pass for another reason.
    EXPECT_TRUE(dark.extreme());
    EXPECT_TRUE(bright.extreme());
    for (const Case& c : cases)
        EXPECT_EQ(SharperPick(c.candidate, c.best), c.better) << c.name;
}

TEST(FramePicking, DedupeGivesOnePicturePerSlideUnderGrain) {
    test::TempDir work;
    const std::string clip = work.file("talk.mp4");
    // Five slides (2 to 4 s) under strong grain; the fourth only adds a "line of text" to
    // the third, the fifth only changes its colour a little.
    const std::string slide = "color=c=0xe8e8e0:s=320x240:r=25";
    // The heading and the line below it are shared by four of the five slides, so those differ
    // only in part of the picture, while the noise changes every pixel from frame to frame.
    const std::string lines =
        ",drawbox=x=30:y=30:w=260:h=14:c=0x303030:t=fill,drawbox=x=30:y=70:w=200:h=8:c=0x303030:"
        "t=fill";
    // The slides last 2, 3, 2, 4 and 2 seconds and so start at 0, 2, 5, 7 and 11, the times
    // expected below. The noise is added after joining, so it runs on over the slide changes.
    ASSERT_TRUE(makeClip(
        source(slide + lines, 2) + "[a];" +
            source(slide + ",drawbox=x=30:y=30:w=180:h=14:c=0x303060:t=fill", 3) + "[b];" +
            source(slide + lines + ",drawbox=x=40:y=120:w=120:h=80:c=0x2060a0:t=fill", 2) + "[c];" +
            source(slide + lines +
                       ",drawbox=x=40:y=120:w=120:h=80:c=0x2060a0:t=fill,drawbox=x=30:y=210:"
                       "w=150:h=8:c=0x303030:t=fill",
                   4) +
            "[d];" +
            source(slide + lines +
                       ",drawbox=x=40:y=120:w=120:h=80:c=0xa06020:t=fill,drawbox=x=30:y=210:"
                       "w=150:h=8:c=0x303030:t=fill",
                   2) +
            "[e];[a][b][c][d][e]concat=n=5,noise=alls=30:allf=t+u",
        clip));
    // Two pictures a second put a wanted time on the start of each slide, so the kept picture is
    // the first one of its slide and its time is exact.
    expectTimes(pictureTimes(clip, {"--dedupe", "--ips", "2"}), {0, 2, 5, 7, 11}, 0.001);
    // Without --dedupe every wanted time gives a picture.
    EXPECT_EQ(pictureTimes(clip, {"--ips", "2"}).size(), 26u);
}

TEST(FramePicking, SignatureDistanceIsZeroForTheSameAndOneForBlackAgainstWhite) {
    // Only `white` is filled; `black` is used as constructed, so the distance of 1 also depends on
    // a new Picture being all zero.
    Picture black(40, 30, 3), white(40, 30, 3);
    for (int y = 0; y < 30; ++y)
        std::fill(white.row(y), white.row(y) + white.rowBytes(), 255);
    const FrameSignature b = MakeFrameSignature(black, 0), w = MakeFrameSignature(white, 1);
    // The two ends of the scale: completely different pictures come within rounding of 1, while a
    // signature compared with itself gives exactly 0.
    EXPECT_NEAR(SignatureDistance(b, w), 1.0, 1e-3);
    EXPECT_EQ(SignatureDistance(w, w), 0.0);
}
