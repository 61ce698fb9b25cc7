// kestrova-extract's console: the stop signals, the progress bar on standard error and the
// lines on standard output, shared by the videos that run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kv::extract {

// SIGINT and SIGTERM cancel the job instead of killing the process, so no hidden temporary
// file or half-assembled GIF is left behind. System calls go on after the handler.
void catchStopSignals();
bool stopRequested();
// The exit status of a run a signal stopped: 128 + the signal's number.
int stoppedStatus();

// Redraws the progress line: a bar `fraction` full, then `tail`.
void drawBar(double fraction, const std::string& tail);

// Text as a JSON string, quotes included.
std::string jsonString(const std::string& text);
// Seconds with six decimals, for JSON.
std::string secondsText(int64_t us);

// Standard output and the progress line are shared by the videos running at once.
class Console {
public:
    Console(bool bar, size_t videos) : m_bar(bar), m_videos(videos) {}

    // Video `index` (its file name `name`) is at pass n of count.
    void progress(size_t index, const std::string& name, int32_t n, int32_t count);
    void videoEnded(size_t index);
    void printLine(const std::string& line);
    void finish();

private:
    struct Running {
        std::string name;
        int32_t n = 0, count = 0;
    };
    void drawLocked();

    const bool m_bar;
    const size_t m_videos;
    std::mutex m_mutex;
    std::map<size_t, Running> m_running;
    size_t m_ended = 0;
};

} // namespace kv::extract
