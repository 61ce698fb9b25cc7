#include <gtest/gtest.h>

#include "clip/clip_facts.h"

using namespace kv;

TEST(ClipFacts, WholeFrameRate) {
    struct Case {
        Rational rate;
        int64_t whole;
    } cases[] = {
        {{25, 1}, 25},   {{30000, 1001}, 29}, {{24000, 1001}, 23}, {{30, 1}, 30},
        {{50, 1}, 25},   {{60000, 1001}, 25}, {{0, 1}, 1},         {{1, 2}, 1},
        {{-25, 1}, -25}, {{31, 1}, 25},       {{90000, 3001}, 29},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeFrameRate(c.rate), c.whole) << c.rate.num << "/" << c.rate.den;
    EXPECT_THROW(WholeFrameRate({25, 0}), ClipFactsError);
}

TEST(ClipFacts, FramesDurationAndCount) {
    // A 90-second 25 fps video.
    EXPECT_EQ(TotalFramesFor(25, 90000000), 2250);
    EXPECT_EQ(FrameDurationFor(90000000, 2250), 40000);
    EXPECT_EQ(OutputFrameCountFor(1.0, RangeSecondsFor(0, 90000000)), 90);
    // 0.5 s at 13 fps: 6.5 rounds to even.
    EXPECT_EQ(TotalFramesFor(13, 500000), 6);
    EXPECT_EQ(FrameDurationFor(500000, 6), 83333);
    // A duration the container does not know (-1) gives no frames, which is an error.
    EXPECT_EQ(TotalFramesFor(25, -1), 0);
    EXPECT_THROW(FrameDurationFor(-1, 0), ClipFactsError);
    // Ranges of 2.5 s and 3.5 s at rate 1.
    EXPECT_EQ(OutputFrameCountFor(1.0, RangeSecondsFor(1000000, 3500000)), 2);
    EXPECT_EQ(OutputFrameCountFor(1.0, RangeSecondsFor(0, 3500000)), 4);
    EXPECT_EQ(OutputFrameCountFor(0.0, 10.0), 0);
    EXPECT_EQ(OutputFrameCountFor(1.0, 0.0), 0);
    EXPECT_EQ(OutputFrameCountFor(1e300, 1.0), INT32_MAX);
}
