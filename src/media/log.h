// The program's diagnostic log. The user only ever sees the program's fixed messages;
// the details of failures (library texts, FFmpeg's own messages) are written here.
// Thread-safe. Records go to standard error when their level is at or below the
// threshold (KESTROVA_LOG = error|warning|info|debug, default warning).
#pragma once

#include <string_view>

namespace kv::log {

enum class Level { Error = 16, Warning = 24, Info = 32, Debug = 48 };

void write(Level level, std::string_view text);
inline void error(std::string_view t) {
    write(Level::Error, t);
}
inline void warning(std::string_view t) {
    write(Level::Warning, t);
}
inline void info(std::string_view t) {
    write(Level::Info, t);
}
inline void debug(std::string_view t) {
    write(Level::Debug, t);
}

// Whether a record of this level would be written (to skip building costly texts).
bool enabled(Level level);

} // namespace kv::log
