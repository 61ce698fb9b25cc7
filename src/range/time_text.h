// The texts in which the program shows times: "hh:mm:ss" on the labels and
// "hh:mm:ss:zzz" where milliseconds count.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// "hh:mm:ss" of a time in microseconds: the time of day of the time taken as a fraction
// of a day, rounded to whole milliseconds first, then shown in whole seconds without
// rounding them up (999,600 us reads "00:00:01", 1,999,000 us "00:00:01"). Hours count
// modulo 24; a negative time shows its magnitude.
std::string timeText(int64_t timeUs);

// "hh:mm:ss:zzz": the same time of day with its milliseconds.
std::string timeTextMs(int64_t timeUs);

} // namespace kv
