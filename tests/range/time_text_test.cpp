// The time texts: milliseconds rounded from the day fraction, seconds truncated, hours
// modulo 24.
#include "range/time_text.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(TimeText, Cases) {
    struct Case {
        int64_t us;
        const char* hms;
        const char* hmsz;
    };
    const Case cases[] = {
        {0, "00:00:00", "00:00:00:000"},
        {1'499, "00:00:00", "00:00:00:001"},
        {1'501, "00:00:00", "00:00:00:002"},
        // Milliseconds are rounded first, so 999.6 ms is a whole second.
        {999'600, "00:00:01", "00:00:01:000"},
        {999'400, "00:00:00", "00:00:00:999"},
        // Whole seconds are not rounded up.
        {1'999'000, "00:00:01", "00:00:01:999"},
        {3'723'456'000, "01:02:03", "01:02:03:456"},
        {59'999'999, "00:01:00", "00:01:00:000"},
        // Hours count modulo 24.
        {90'000'000'000, "01:00:00", "01:00:00:000"},
        {86'400'000'000 + 61'000'000, "00:01:01", "00:01:01:000"},
        // 86,399,999.6 ms rounds to a whole day.
        {86'399'999'600, "00:00:00", "00:00:00:000"},
        {-1'500'000, "00:00:01", "00:00:01:500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeText(c.us), c.hms) << c.us;
        EXPECT_EQ(timeTextMs(c.us), c.hmsz) << c.us;
    }
}

TEST(TimeText, NoTimeValueFormatsWithoutFailing) {
    EXPECT_EQ(timeText(INT64_MIN).size(), 8u);
    EXPECT_EQ(timeTextMs(INT64_MIN).size(), 12u);
}

} // namespace
} // namespace kv
