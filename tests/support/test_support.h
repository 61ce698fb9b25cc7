// Helpers shared by the tests: where the generated media lie, scratch folders, and
// reading back which frame a decoded picture shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/picture.h"

namespace kv {
class MainThreadCalls;
}

namespace kv::test {

// The folder the fixture step fills (tools/make_fixtures.sh).
std::filesystem::path fixtureDir();
// A fixture file by name; the test fails (and is skipped) when it is missing.
std::string fixture(const std::string& name);

// One picture of a fixture as ffprobe and ffmpeg see it, from the fixture's side file
// "<clip>.frames" (one "time index" line per picture, in presentation order).
struct StreamPicture {
    int64_t timeUs; // from the stream's start
    int index;      // what its bands show
};
std::vector<StreamPicture> streamPictures(const std::string& clip);

// A fresh, empty folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Makes a folder read-only for the object's lifetime, for root too: as root the folder is
// bind-mounted onto itself read-only (root ignores the mode bits), otherwise its mode
// becomes r-x. made() is false when neither works (reason() says why); the folder is
// writable again afterwards.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool made() const { return m_made; }
    const std::string& reason() const { return m_reason; }

private:
    std::filesystem::path m_folder;
    bool m_made = false;
    bool m_mounted = false;
    std::string m_reason;
};

// The frame index a fixture frame shows. Fixture frames carry their index as twelve
// vertical bands of their upright picture, band k bright when bit k is set (least
// significant bit on the left), which survives lossy compression. -1 when the picture does
// not look like one.
inline constexpr int kFrameIndexBands = 12;
int frameIndexOf(const Picture& bgr);

// s quoted for the shell as one word.
std::string shellQuoted(const std::string& s);

// What a shell command printed on its standard output, and its exit status (-1 when it
// did not exit normally or could not start).
struct ShellRun {
    int status = -1;
    std::string output;
};
ShellRun runShell(const std::string& command);

// The command line that runs the headless extractor with args, each quoted.
std::string extractorCommand(const std::vector<std::string>& args);

// Loads the decoder's libraries from the system (once per process).
bool loadLibraries();

// Runs pump() until done() holds or `deadline` has passed, and says whether done() holds,
// so a test whose awaited event never comes fails within the deadline instead of waiting
// for the run's time limit. pump should block briefly (it is called again at once).
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               const std::function<void()>& pump);
// The same with the engine's main-thread calls delivered while waiting.
bool pumpUntil(MainThreadCalls& calls, const std::function<bool()>& done,
               std::chrono::milliseconds deadline);
// The deadline tests give an event that normally comes within a second or two.
inline constexpr std::chrono::seconds kEventDeadline{30};

} // namespace kv::test
