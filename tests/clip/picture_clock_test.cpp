#include <gtest/gtest.h>

#include <cmath>

#include "clip/picture_clock.h"

using namespace kv;

// Every frame's time at the stream's own rate, as a demuxer reports it (rounded to whole
// microseconds from num/den frames per second).
int64_t frameTimeUs(int64_t k, int32_t num, int32_t den) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(k) * den * 1e6 / num));
}

// A rate typed as people write it for the stream's rate, or a whole fraction of it, wants
// exactly every frame (or every n-th) for as long as the video lasts: no drift after three
// hours at 29.97 or 23.976, and none at rates whose step is no whole microsecond.
TEST(PictureClock, RateOfTheStreamWantsEveryFrameWithoutDrift) {
    struct Case {
        double typed;
        int32_t num, den;
        int nth;
    } cases[] = {
        {23.976, 24000, 1001, 1}, {24, 24, 1, 1},          {25, 25, 1, 1},
        {29.97, 30000, 1001, 1},  {30, 30, 1, 1},          {48, 48, 1, 1},
        {50, 50, 1, 1},           {59.94, 60000, 1001, 1}, {60, 60, 1, 1},
        {120, 120, 1, 1},         {240, 240, 1, 1},        {12, 24, 1, 2},
        {11.988, 24000, 1001, 2}, {5.994, 30000, 1001, 5}, {48, 240, 1, 5},
    };
    for (const Case& c : cases) {
        const PictureClock clock(0, c.typed, c.num, c.den);
        const int64_t threeHours = 3LL * 3600 * c.num / c.den / c.nth;
        for (int64_t k : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{1001}, threeHours})
            EXPECT_EQ(clock.wantedUs(k), frameTimeUs(k * c.nth, c.num, c.den))
                << c.typed << " on " << c.num << "/" << c.den << ", picture " << k;
    }
}

// Rates that are no fraction of the stream's keep their own step, each time from the
// start and the picture's number.
TEST(PictureClock, OtherRatesAreTakenAsTyped) {
    const PictureClock thirty(1000000, 30, 30000, 1001); // 30 on 29.97 is not 29.97
    EXPECT_EQ(thirty.wantedUs(300), 1000000 + 10000000);
    const PictureClock seven(0, 7, 25, 1);
    EXPECT_EQ(seven.wantedUs(7000), 1000000000);
    EXPECT_EQ(seven.wantedUs(1), 142857);
    const PictureClock faster(0, 25, 10, 1); // above the frame rate
    EXPECT_EQ(faster.wantedUs(3), 120000);
}

// The count: every wanted time at or before the range's end, but not the video's own end,
// which no frame lies at. The first picture of a range is always counted.
TEST(PictureClock, CountsTheTimesInsideTheRange) {
    struct Case {
        int64_t startUs, endUs, videoEndUs;
        double rate;
        int32_t count;
    } cases[] = {
        {0, 3400000, 3400000, 1, 4},           // a 3.4 s clip: 0, 1, 2 and 3 s
        {0, 10000000, 10000000, 1, 10},        // a whole 10 s video: 0 .. 9 s
        {0, 10000000, 10000000, 25, 250},      // every frame of it
        {10000000, 20000000, 60000000, 2, 21}, // an end inside the video is inside
        {0, 400000, 400000, 1, 1},             // shorter than a step: the first picture
        {0, 40000, 40000, 1, 1},               // a one-frame video
        {0, 2500000, 9000000, 1, 3},
        {5000000, 4000000, 9000000, 1, 0}, // the start after the end
        {0, 0, 9000000, 1, 1},             // a range of one instant
        {9000000, 9000000, 9000000, 1, 0}, // the video's end itself
        {0, 10000000, 10000000, 0, 0},
        {0, 10000000, 10000000, -1, 0},
        {0, 10000000, 10000000, NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureClock(c.startUs, c.rate).countTo(c.endUs, c.videoEndUs), c.count)
            << c.startUs << ".." << c.endUs << " of " << c.videoEndUs << " at " << c.rate;
    // With the frame step known, a range that reaches the video's end ends at its last
    // frame: above the frame rate the times after it have no picture.
    EXPECT_EQ(PictureClock(0, 25).countTo(4000000, 4000000, 40000), 100);
    EXPECT_EQ(PictureClock(0, 100).countTo(4000000, 4000000, 40000), 397);
    EXPECT_EQ(PictureClock(0, 30000.0 / 1001, 30000, 1001).countTo(6006000, 6006000, 33366), 180);
    EXPECT_EQ(PictureClock(0, 1).countTo(40000, 40000, 40000), 1);
    // Huge counts saturate.
    EXPECT_EQ(PictureClock(0, 1e12).countTo(1000000000000, 0), INT32_MAX);
}

// A frame stamped within one tick of a millisecond time base counts as at the wanted time;
// time bases as fine as a microsecond or as coarse as a frame (AVI) allow no slack beyond
// our own rounding.
TEST(PictureClock, ToleranceIsOneTickOfFineTimeBases) {
    ClipState clip;
    clip.RateNum = 24000;
    clip.RateDen = 1001;
    clip.TickUs = 1000; // Matroska
    EXPECT_EQ(TimeToleranceUs(clip), 1001);
    clip.TickUs = 42000; // a tick per frame
    EXPECT_EQ(TimeToleranceUs(clip), 1);
    clip.TickUs = 1;
    EXPECT_EQ(TimeToleranceUs(clip), 1);
}

// A range to the video's end gives a picture for every time up to its last frame, which
// lies one frame step before the end: the base rate's step where frames come closer than
// the average, taken as the whole ticks the frames are stamped in.
TEST(PictureClock, RangeToTheEndReachesTheLastFrame) {
    struct Case {
        const char* what;
        int32_t rateNum, rateDen, baseNum, baseDen;
        int64_t tickUs, endUs;
        double ips;
        int32_t count;
    } cases[] = {
        // 50 frames, 40 ms apart with pauses, the last at 3.29 s: 3.3 s is within a tick.
        {"variable-rate GIF", 59, 4, 299, 12, 10000, 3330000, 10, 34},
        {"constant-rate GIF", 25, 1, 25, 1, 10000, 2000000, 10, 20},
        // Matroska's millisecond stamps at 29.97: the last frame 33 or 34 ms before the end.
        {"Matroska 29.97", 30000, 1001, 30000, 1001, 1000, 1001000, 30000.0 / 1001, 30},
        {"MPEG 90 kHz", 25, 1, 25, 1, 12, 2000000, 25, 50},
    };
    for (const Case& c : cases) {
        ClipState clip;
        clip.RateNum = c.rateNum;
        clip.RateDen = c.rateDen;
        clip.BaseRateNum = c.baseNum;
        clip.BaseRateDen = c.baseDen;
        clip.TickUs = c.tickUs;
        clip.RangeStartUs = 0;
        clip.RangeEndUs = clip.DurationUs = c.endUs;
        EXPECT_EQ(PictureCountFor(clip, c.ips), c.count) << c.what;
    }
}
