// kestrova-extract stopped by SIGINT or SIGTERM, as Ctrl+C or a service manager stops it: the
// job is cancelled as by the window's cancel button, so the run ends with 128 + the signal's
// number and leaves only whole pictures, no temporary file and no partial GIF.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "output/readback.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    // True once the child has ended (its status is then in `status`).
    bool poll() {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    }
};

Child startExtractor(std::vector<std::string> args) {
    args.insert(args.begin(), KESTROVA_EXTRACT_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    return files;
}

TEST(ExtractorStopped, BySignalCancelsTheJobAndLeavesOnlyWholePictures) {
    const std::string video = kv::test::fixture("clip25.mp4");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int signal;
        // The job has begun: the signal is sent once this holds for the OutputPics folder.
        std::function<bool(const fs::path&)> begun;
    };
    const auto anyPicture = [](const fs::path& pics) { return !filesIn(pics).empty(); };
    const auto folderMade = [](const fs::path& pics) { return fs::is_directory(pics); };
    const Case cases[] = {
        {"png, Ctrl+C", {"--format", "png", "--size", "1600x1200"}, SIGINT, anyPicture},
        {"png, SIGTERM", {"--format", "png", "--size", "1600x1200"}, SIGTERM, anyPicture},
        {"animated gif", {"--format", "agif", "--size", "640x480"}, SIGINT, folderMade},
        {"animated gif by the engine",
         {"--format", "agif", "--gif-quality", "windows256", "--size", "1280x960"},
         SIGTERM,
         anyPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::test::TempDir dir;
        const fs::path pics = dir.path() / "OutputPics";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--quiet", "--ips", "25", video, dir.path().string()});
        Child child = startExtractor(args);
        ASSERT_GT(child.pid, 0);
        // Poll, with a bound, until the job has begun.
        bool begun = false;
        for (int i = 0; i < 6000 && !begun && !child.poll(); ++i) {
            begun = c.begun(pics);
            if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(begun) << "the job never began";
        kill(child.pid, c.signal);
        ASSERT_EQ(waitpid(child.pid, &child.status, 0), child.pid);
        ASSERT_TRUE(WIFEXITED(child.status)) << "the signal killed the extractor";
        EXPECT_EQ(WEXITSTATUS(child.status), 128 + c.signal);

        const std::vector<fs::path> left = filesIn(pics);
        for (const fs::path& f : left) {
            EXPECT_NE(f.filename().string().front(), '.') << "a temporary file remains: " << f;
            EXPECT_NE(f.extension(), ".gif") << "a partial GIF remains";
            if (f.extension() == ".png") {
                EXPECT_EQ(kv::test::readPngPixels(kv::test::readBytes(f.string())).width, 1600)
                    << f;
            }
        }
        if (c.options[1] == "png") {
            EXPECT_FALSE(left.empty());
            EXPECT_LT(left.size(), 100u) << "the job ran to its end before the signal";
        }
    }
}

// A stopped engine run leaves the GIF that a run before it wrote: --overwrite replace
// replaces a file only with a whole new one.
TEST(ExtractorStopped, EngineRunKeepsTheEarlierGif) {
    const std::string video = kv::test::fixture("clip25.mp4");
    kv::test::TempDir dir;
    const fs::path pics = dir.path() / "OutputPics";
    fs::create_directory(pics);
    const fs::path earlier = pics / "clip25.mp4.gif";
    const kv::test::Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    std::ofstream(earlier, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    Child child = startExtractor({"--format", "agif", "--gif-quality", "windows256", "--size",
                                  "1280x960", "--ips", "25", "--overwrite", "replace", "--quiet",
                                  video, dir.path().string()});
    ASSERT_GT(child.pid, 0);
    const auto writing = [&] {
        // The engine's output goes to hidden temporary files until it is whole.
        for (const fs::path& f : filesIn(pics))
            if (f.filename().string().front() == '.') return true;
        return false;
    };
    bool begun = false;
    for (int i = 0; i < 6000 && !begun && !child.poll(); ++i) {
        begun = writing();
        if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(begun) << "the engine never began writing";
    kill(child.pid, SIGTERM);
    ASSERT_EQ(waitpid(child.pid, &child.status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 128 + SIGTERM);
    EXPECT_EQ(kv::test::readBytes(earlier.string()), bytes);
    EXPECT_EQ(filesIn(pics).size(), 1u) << "a temporary file remains";
}

} // namespace
