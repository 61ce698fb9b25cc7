/*
 * Filters records against a threshold read once from the environment at start-up and prints the
 * ones that pass to standard error, one at a time under a mutex.
 */
#include "media/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kv::log {
namespace {

Level thresholdFromEnvironment() {
    const char* v = std::getenv("KESTROVA_LOG");
    if (!v) return Level::Warning;
    if (!std::strcmp(v, "error")) return Level::Error;
    if (!std::strcmp(v, "info")) return Level::Info;
    if (!std::strcmp(v, "debug")) return Level::Debug;
    // Unknown values, like "warning" itself, give the default.
    return Level::Warning;
}

const Level g_threshold = thresholdFromEnvironment();
std::mutex g_mutex;

} // namespace

bool enabled(Level level) {
    return static_cast<int>(level) <= static_cast<int>(g_threshold);
}

void write(Level level, std::string_view text) {
    if (!enabled(level)) return;
    std::lock_guard lock(g_mutex);
    // The explicit length is needed because a string_view need not end in a null character.
    std::fprintf(stderr, "kestrova: %.*s\n", static_cast<int>(text.size()), text.data());
}

} // namespace kv::log
