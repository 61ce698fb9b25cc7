// An output folder that takes no files (a read-only file system, no right to write) ends
// the run at the first refused file with one message naming the real error, instead of
// decoding the whole video and repeating the error for every picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace kv;

namespace {

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(FolderRefusal, TheFirstRefusedFileEndsTheRunWithOneMessage) {
    test::TempDir out;
    const fs::path pics = out.path() / "OutputPics";
    fs::create_directory(pics);
    test::ShellRun r;
    {
        test::ReadOnlyFolder readOnly(pics);
        if (!readOnly.made()) GTEST_SKIP() << "no read-only folder: " << readOnly.reason();
        r = test::runShell(
            test::extractorCommand({"--quiet", "--ips", "25", "--format", "png",
                                    test::fixture("clip25.mp4"), out.path().string()}) +
            " 2>&1");
    }
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string why = std::strerror(::geteuid() == 0 ? EROFS : EACCES);
    EXPECT_NE(r.output.find("cannot write into '" + pics.string() + "': " + why), std::string::npos)
        << r.output;
    // The first refused picture is logged; the 100 pictures of the clip are not all tried.
    EXPECT_LE(occurrences(r.output, why), 4) << r.output;
    EXPECT_TRUE(fs::is_empty(pics));
}
