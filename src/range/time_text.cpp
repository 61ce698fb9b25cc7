// The time texts go through a day fraction in double precision, as a date-time formatter
// does, and round that fraction to whole milliseconds before splitting it into fields.
#include "range/time_text.h"

#include <cmath>
#include <cstdio>

namespace kv {

namespace {

constexpr double kMsPerDay = 86400000.0;

struct TimeOfDay {
    int hours, minutes, seconds, milliseconds;
};

TimeOfDay timeOfDay(int64_t timeUs) {
    const double days = static_cast<double>(timeUs) / 1000.0 / kMsPerDay;
    const double fraction = std::fabs(days - std::trunc(days));
    // Halves to even; a fraction just below one day can round up to a whole day.
    const int64_t ms = static_cast<int64_t>(std::nearbyint(fraction * kMsPerDay));
    return {static_cast<int>(ms / 3600000 % 24), static_cast<int>(ms / 60000 % 60),
            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

} // namespace

std::string timeText(int64_t timeUs) {
    const TimeOfDay t = timeOfDay(timeUs);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
    return text;
}

std::string timeTextMs(int64_t timeUs) {
    const TimeOfDay t = timeOfDay(timeUs);
    char text[20];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03d", t.hours, t.minutes, t.seconds,
                  t.milliseconds);
    return text;
}

} // namespace kv
