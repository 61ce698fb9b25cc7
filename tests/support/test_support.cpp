/*
 * Backs the tests with scratch folders, fixture lookups, shell runs and bounded waits. Fixture
 * paths start at fixtureDir(), and streamPictures() reads its side file through fixture(), so a
 * missing file is reported there. TempDir and ReadOnlyFolder undo their file system changes in
 * their destructors. Both pumpUntil() forms share one loop, differing in how they let events
 * through.
 */
#include "support/test_support.h"

#include <fstream>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "media/ff_encoder_calls.h"
#include "media/ff_loader.h"

namespace kv::test {

std::filesystem::path fixtureDir() {
    if (const char* env = std::getenv("KESTROVA_FIXTURES")) return env;
    return KESTROVA_FIXTURE_DIR;
}

std::string fixture(const std::string& name) {
    // The check is non-fatal: the path is returned even when the file is missing, so callers still
    // run on.
    auto p = fixtureDir() / name;
    EXPECT_TRUE(std::filesystem::exists(p)) << "missing fixture " << p;
    return p.string();
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("kestrova-test-" + std::to_string(rd()));
        // False means the name is already taken, so another random one is tried; other errors
        // throw.
        if (std::filesystem::create_directory(m_path)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

int frameIndexOf(const Picture& pic) {
    if (pic.isNull() || pic.bytesPerPixel() < 3) return -1;
    int index = 0;
    const int y = pic.height() / 2;
    for (int bit = 0; bit < kFrameIndexBands; ++bit) {
        // Samples the middle of each band: at width 240 a band is 20 wide, so bands 0 and 1 are
        // read at x = 10 and 30.
        const int x = (2 * bit + 1) * pic.width() / (2 * kFrameIndexBands);
        const uint8_t* p = pic.pixel(x, y);
        const int lum = (p[0] + p[1] + p[2]) / 3;
        if (lum > 96 && lum < 160) return -1; // neither dark nor bright
        if (lum >= 160) index |= 1 << bit;
    }
    return index;
}

bool loadLibraries() {
    return TFFLoader::instance().LoadAVLib("/nonexistent-LibAV", EncoderLibraries);
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) : m_folder(folder) {
    const std::string path = folder.string();
    if (::geteuid() != 0) {
        m_made = ::chmod(path.c_str(), 0555) == 0;
        if (!m_made) m_reason = "chmod: " + std::string(std::strerror(errno));
        return;
    }
    // A bind mount can only be made read-only by remounting it.
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m_reason = "bind mount: " + std::string(std::strerror(errno));
        return;
    }
    // Set before the remount, so the destructor detaches the bind mount even if the remount fails.
    m_mounted = true;
    if (::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        m_reason = "read-only remount: " + std::string(std::strerror(errno));
        return;
    }
    m_made = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    const std::string path = m_folder.string();
    if (m_mounted)
        ::umount2(path.c_str(), MNT_DETACH);
    else if (m_made)
        ::chmod(path.c_str(), 0755);
}

// A single quote can't be escaped inside single quotes, so each one closes the word, adds \' and
// reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ShellRun runShell(const std::string& command) {
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n = 0;
    // Reads to end of file before pclose(), so a command with long output can't block on a full
    // pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string extractorCommand(const std::vector<std::string>& args) {
    std::string command = shellQuoted(KESTROVA_EXTRACT_PATH);
    for (const std::string& a : args)
        command += " " + shellQuoted(a);
    return command;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               const std::function<void()>& pump) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // Asks done() once more, so an event arriving just before the deadline counts. The clock
        // is read only between pumps, so a long pump() overruns the deadline.
        if (std::chrono::steady_clock::now() >= end) return done();
        pump();
    }
    return true;
}

bool pumpUntil(MainThreadCalls& calls, const std::function<bool()>& done,
               std::chrono::milliseconds deadline) {
    return pumpUntil(done, deadline,
                     [&calls] { calls.waitAndDeliver(std::chrono::milliseconds(20)); });
}

std::vector<StreamPicture> streamPictures(const std::string& clip) {
    std::vector<StreamPicture> pictures;
    std::ifstream in(fixture(clip + ".frames"));
    StreamPicture p;
    // Stops at the first line that doesn't parse; an unreadable file gives an empty list.
    while (in >> p.timeUs >> p.index)
        pictures.push_back(p);
    return pictures;
}

} // namespace kv::test
