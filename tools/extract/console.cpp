/*
 * Turns SIGINT and SIGTERM into a flag that the running job polls, formats strings and seconds for
 * JSON, and keeps one redrawn progress line on standard error beside whole lines on standard
 * output. Videos on several threads report to one Console: progress and videoEnded change the
 * table of running videos under a mutex and redraw from it, and printLine takes the same mutex so
 * that two lines never mix. The line that finish ends takes no lock, so it belongs after the last
 * report.
 */
#include "console.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

namespace kv::extract {

namespace {

// The signal that asked the run to stop (SIGINT, SIGTERM), 0 while none has.
volatile sig_atomic_t g_stopSignal = 0;

// Only stores the number: a write to a volatile sig_atomic_t is one of the few things a signal
// handler may do.
void onStopSignal(int signal) {
    g_stopSignal = signal;
}

} // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() {
    return g_stopSignal != 0;
}

int stoppedStatus() {
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    return 128 + static_cast<int>(g_stopSignal);
}

void drawBar(double fraction, const std::string& tail) {
    const int width = 40;
    // The clamp keeps both string lengths within 0..40; a negative one would turn into a huge
    // size.
    const int filled = static_cast<int>(width * std::clamp(fraction, 0.0, 1.0));
    std::fprintf(stderr, "\r[%s%s] %s", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), tail.c_str());
    std::fflush(stderr);
}

// Text as a JSON string, quotes included.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so UTF-8 bytes from 0x80 up are copied as they are; as negative chars they would
    // pass the test for control characters.
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string secondsText(int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(us) / 1e6);
    return text;
}

void Console::progress(size_t index, const std::string& name, int32_t n, int32_t count) {
    if (!m_bar) return;
    std::lock_guard lock(m_mutex);
    m_running[index] = {name, n, count};
    drawLocked();
}

void Console::videoEnded(size_t index) {
    std::lock_guard lock(m_mutex);
    m_running.erase(index);
    ++m_ended;
    if (m_bar) drawLocked();
}

void Console::printLine(const std::string& line) {
    std::lock_guard lock(m_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Console::finish() {
    if (m_bar) std::fprintf(stderr, "\n");
}

// The whole run's bar (finished videos and the running ones' share), then each running
// video with its own count.
void Console::drawLocked() {
    double done = static_cast<double>(m_ended);
    std::string tail;
    for (const auto& [index, r] : m_running) {
        // Pass n is still in hand, so n - 1 count: one video ended and another at pass 3 of 4 make
        // 1.5 videos.
        if (r.count > 0) done += static_cast<double>(r.n - 1) / r.count;
        tail += "  " + r.name + " " + std::to_string(r.n) + "/" + std::to_string(r.count);
    }
    const std::string head =
        m_videos > 1 ? std::to_string(m_ended) + "/" + std::to_string(m_videos) + " videos"
                     : std::string();
    // A single video shows its count alone; cutting at the last space works for names with spaces
    // too.
    if (m_videos == 1 && !m_running.empty()) tail = tail.substr(tail.find_last_of(' ') + 1);
    drawBar(done / static_cast<double>(m_videos), head + tail + "\033[K");
}

} // namespace kv::extract
