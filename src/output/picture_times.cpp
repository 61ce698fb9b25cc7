/*
 * Converts between microsecond times and the texts used in file names and EXIF fields. Creation
 * times are parsed into UTC microseconds since 1970, the same unit the EXIF functions take, so a
 * picture's offset can be added in between. Both directions go through a day count, with
 * daysFromCivil and civilFromDays as inverses of each other. Integer division truncates toward
 * zero, so times before 1970 need the explicit floor steps found here.
 */
#include "output/picture_times.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "output/output_naming.h"

namespace kv {
namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count toward the year before, so the leap day falls at the end of the
    // counted year.
    y -= m <= 2;
    // Shifting negative years makes the truncating division round down: year -1 gives era -1, not
    // 0, and keeps yoe in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, so 5 March gives day 4 of the year.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The date of a day count since 1970-01-01.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Turns the March-based month back: 0..9 become 3..12, and 10 and 11 become January and
    // February, for which the next line adds the year back.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1..12, since it indexes the table.
unsigned daysInMonth(int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

} // namespace

std::string PictureTimeText(int64_t timeUs) {
    // Rounding before the split lets a carry reach the larger units: 59999600 us becomes 60000 ms
    // and prints as 00-01-00.000.
    const int64_t ms = timeUs <= 0 ? 0 : (timeUs + 500) / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lld-%02lld-%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

std::string BuildOutputNameAtTime(const std::string& outputFolder, const std::string& videoPath,
                                  int64_t timeUs, PictureFormat format) {
    // The counter name with one digit is base + "0" + "." + extension: the time goes where
    // the digit stands.
    const std::string counted = BuildOutputName(outputFolder, videoPath, 0, 1, format);
    if (format == PictureFormat::AnimatedGif) return counted;
    const size_t dot = counted.find_last_of('.');
    // `dot - 1` cuts off the digit as well: "clip0.jpg" at 1.5 s becomes "clip_00-00-01.500.jpg".
    return counted.substr(0, dot - 1) + "_" + PictureTimeText(timeUs) + counted.substr(dot);
}

std::optional<int64_t> ParseCreationTime(const std::string& text) {
    // Static, so the pattern is compiled on the first call and reused.
    static const std::regex pattern(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return std::nullopt;
    const int64_t year = std::stoll(m[1]);
    const unsigned month = static_cast<unsigned>(std::stoul(m[2]));
    const unsigned day = static_cast<unsigned>(std::stoul(m[3]));
    const int hour = std::stoi(m[4]), minute = std::stoi(m[5]), second = std::stoi(m[6]);
    // The month is tested before daysInMonth uses it as an index. Second 60 is let through for
    // leap seconds and runs into the next minute: 23:59:60 becomes 00:00:00 of the next day.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    int64_t us = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    us *= kUsPerSecond;
    if (m[7].matched) {
        // Up to microseconds; further digits are dropped.
        std::string fraction = m[7].str().substr(1, 6);
        // Padding on the right keeps the place value: ".25" becomes "250000", a quarter of a
        // second.
        fraction.resize(6, '0');
        us += std::stoll(fraction);
    }
    if (m[8].matched && m[8].str() != "Z") {
        const std::string zone = m[8].str();
        const int sign = zone[0] == '-' ? -1 : 1;
        const int zh = std::stoi(zone.substr(1, 2));
        // Taking the last two characters reads the minutes of both "+02:00" and "+0200".
        const int zm = std::stoi(zone.substr(zone.size() - 2));
        if (zh > 23 || zm > 59) return std::nullopt;
        // A zone ahead of UTC is subtracted: 14:00+02:00 is 12:00 UTC.
        us -= sign * (static_cast<int64_t>(zh) * 60 + zm) * 60 * kUsPerSecond;
    }
    return us;
}

std::string ExifDateTimeText(int64_t unixUs) {
    int64_t seconds = unixUs / kUsPerSecond;
    if (unixUs % kUsPerSecond < 0) --seconds; // floor toward the earlier second
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    // The same floor for days: second -1 becomes 86399 of day -1, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    if (y < 1 || y > 9999) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04lld:%02u:%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text;
}

// Both parts floor the same way, so -1 us gives 1969:12:31 23:59:59.999.
std::string ExifTimeStampText(int64_t unixUs) {
    const std::string seconds = ExifDateTimeText(unixUs);
    if (seconds.empty()) return {};
    // The milliseconds after the whole second that ExifDateTimeText floors to.
    const int64_t ms = ((unixUs % kUsPerSecond) + kUsPerSecond) % kUsPerSecond / 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(ms));
    return seconds + fraction;
}

} // namespace kv
