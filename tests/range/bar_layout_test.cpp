#include <gtest/gtest.h>

#include "range/bar_layout.h"

using namespace kv;

TEST(BarLayout, TimeFrameMapping) {
    EXPECT_EQ(TimeToFrame(1000000, 25), 25);
    EXPECT_EQ(TimeToFrame(20000, 25), 0); // 0.5 frames rounds to even
    EXPECT_EQ(TimeToFrame(60000, 25), 2); // 1.5 rounds to even
    EXPECT_EQ(FrameToTime(25, 25), 1000000);
    EXPECT_EQ(FrameToTime(1, 29), 34483);
    EXPECT_EQ(FrameToTime(5, 0), 0);
}

TEST(BarLayout, MarkersAndStrip) {
    // 869 px bar, 100 frames.
    EXPECT_EQ(MarkerLeftForFrame(0, 869, 100, kStartMarkerOffset), 8);
    EXPECT_EQ(MarkerLeftForFrame(100, 869, 100, kEndMarkerOffset), 887);
    EXPECT_EQ(FrameForMarkerLeft(887, 869, 100, kEndMarkerOffset), 100);
    EXPECT_EQ(FrameForMarkerLeft(8, 869, 100, kStartMarkerOffset), 0);
    // Twice the width: the same frame sits twice as far from the bar's start.
    const int narrow = MarkerLeftForFrame(40, 800, 100, 8) - 8;
    const int wide = MarkerLeftForFrame(40, 1600, 100, 8) - 8;
    EXPECT_EQ(wide, 2 * narrow);
    EXPECT_EQ(ProgressWidth(2000000, 4000000, 869), 434); // 434.5 rounds to even
    EXPECT_EQ(ProgressWidth(5000000, 4000000, 869), 869);
    EXPECT_EQ(ProgressWidth(4000000, 4000000, 869), 869);
    // No video: nothing divides by zero.
    EXPECT_EQ(ProgressWidth(0, 0, 869), 0);
    EXPECT_EQ(MarkerLeftForFrame(3, 869, 0, 18), 18);
    EXPECT_EQ(FrameForMarkerLeft(100, 869, 0, 8), 0);
}

TEST(BarLayout, DropClamps) {
    EXPECT_EQ(ClampDropTime(0, 4000000), 1);
    EXPECT_EQ(ClampDropTime(-5, 4000000), 1);
    EXPECT_EQ(ClampDropTime(4000000, 4000000), 3999999);
    EXPECT_EQ(ClampDropTime(1234, 4000000), 1234);
}
