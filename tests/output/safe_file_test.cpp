// A failed write must never cost the user an existing picture nor leave a partial file:
// these tests force the failures a user can meet (missing folder, a folder in the way, the
// file-size limit, no permission) and check the folder afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/formats/picture_writer.h"
#include "output/formats/safe_file.h"
#include "readback.h"
#include "support/test_support.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    const Bytes b = readBytes(path);
    return std::string(b.begin(), b.end());
}

Picture greyPicture(int w, int h) {
    Picture p(w, h, 3);
    for (size_t i = 0; i < p.sizeBytes(); ++i)
        p.data()[i] = static_cast<uint8_t>(i * 7);
    return p;
}

TEST(SafeFile, ReplacesContentAndKeepsPermissions) {
    TempDir dir;
    const std::string path = dir.file("a.bin");
    writeText(path, "old content that is longer than the new one");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const uint8_t data[] = {1, 2, 3};
    writeFileReplacing(path, data);
    EXPECT_EQ(readBytes(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.bin"});

    writeFileReplacing(dir.file("new.bin"), {});
    EXPECT_TRUE(fs::exists(dir.file("new.bin")));
    EXPECT_EQ(fs::file_size(dir.file("new.bin")), 0u);
}

// Failures that can be forced even as root. Each must raise an error naming the path and
// the system's reason, and leave the folder exactly as it was.
TEST(SafeFile, FailuresRaiseAndLeaveNothingBehind) {
    TempDir dir;
    fs::create_directory(dir.path() / "taken");
    writeText(dir.file("taken/inside.txt"), "kept");
    const std::vector<std::string> before = namesIn(dir.path());

    struct Row {
        std::string path;
        std::string reason;
    };
    const Row rows[] = {
        {dir.file("missing/a.png"), "No such file or directory"},
        {dir.file("taken"), "Is a directory"},
        {"", "no file name"},
    };
    const uint8_t data[] = {1, 2, 3};
    for (const Row& row : rows) {
        try {
            writeFileReplacing(row.path, data);
            ADD_FAILURE() << "no error for '" << row.path << "'";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.path(), row.path);
            EXPECT_EQ(e.reason(), row.reason);
            EXPECT_NE(std::string(e.what()).find("'" + row.path + "'"), std::string::npos);
        }
        EXPECT_EQ(namesIn(dir.path()), before);
    }
    EXPECT_EQ(readText(dir.file("taken/inside.txt")), "kept");
}

volatile std::sig_atomic_t g_sizeSignals = 0;
void countSizeSignal(int) {
    g_sizeSignals = g_sizeSignals + 1;
}

// Under a file-size limit a single write stops short without an error, and writing on at
// the limit raises SIGXFSZ, which ends a program by default. The short write must count
// as a failure, without a second write.
TEST(SafeFile, FileSizeLimitKeepsTheOldPicture) {
    TempDir dir;
    const std::string path = dir.file("shot.bmp");
    writeText(path, "the old picture");
    const Picture big = greyPicture(200, 100); // 60 KB as a 24-bit bitmap

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    g_sizeSignals = 0;
    auto oldHandler = std::signal(SIGXFSZ, countSizeSignal);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    try {
        WritePicture(big, path, PictureFormat::Bmp, FormatOptions{});
    } catch (const FileWriteError& e) {
        reason = e.reason();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(g_sizeSignals, 0);
    EXPECT_EQ(readText(path), "the old picture");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shot.bmp"});

    WritePicture(big, path, PictureFormat::Bmp, FormatOptions{}); // and without the limit
    EXPECT_EQ(readBytes(path).size(), 54u + 200 * 3 * 100);
}

// The web formats write through the same replacement: a picture the encoder refuses, a
// file-size limit, a missing folder or a folder in the way each raise an error with the
// path and leave the old picture and the folder as they were.
TEST(SafeFile, WebFormatFailuresKeepTheOldPicture) {
    Picture noise(128, 128, 3); // no encoder makes this smaller than the limit below
    uint32_t seed = 1;
    for (size_t i = 0; i < noise.sizeBytes(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.data()[i] = static_cast<uint8_t>(seed >> 24);
    }
    struct Format {
        const char* name;
        PictureFormat format;
        bool lossless;
        int tooWide; // a width the format cannot hold
    };
    const Format formats[] = {{"webp", PictureFormat::WebP, false, 16384},
                              {"webp", PictureFormat::WebP, true, 16384},
                              {"avif", PictureFormat::Avif, false, 65537}};
    enum class Failure { TooLarge, SizeLimit, MissingFolder, FolderInTheWay };
    for (const Format& f : formats) {
        for (Failure failure : {Failure::TooLarge, Failure::SizeLimit, Failure::MissingFolder,
                                Failure::FolderInTheWay}) {
            SCOPED_TRACE(testing::Message() << f.name << (f.lossless ? " lossless" : "")
                                            << " failure " << static_cast<int>(failure));
            TempDir dir;
            const std::string old = dir.file(std::string("shot.") + f.name);
            writeText(old, "the old picture");
            std::string path = old;
            if (failure == Failure::MissingFolder) path = dir.file("missing/shot.webp");
            if (failure == Failure::FolderInTheWay) {
                path = dir.file("taken");
                fs::create_directory(path);
            }
            const std::vector<std::string> before = namesIn(dir.path());
            FormatOptions options;
            options.webpLossless = f.lossless;
            const Picture picture = failure == Failure::TooLarge ? Picture(f.tooWide, 1, 3) : noise;

            rlimit saved{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            if (failure == Failure::SizeLimit) {
                rlimit small = saved;
                small.rlim_cur = 2048;
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            }
            std::string reason, errorPath;
            try {
                WritePicture(picture, path, f.format, options);
            } catch (const FileWriteError& e) {
                reason = e.reason();
                errorPath = e.path();
            }
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);

            EXPECT_FALSE(reason.empty()) << "no error";
            EXPECT_EQ(errorPath, path);
            if (failure == Failure::TooLarge) {
                EXPECT_NE(reason.find("too large"), std::string::npos);
            }
            if (failure == Failure::SizeLimit) {
                EXPECT_EQ(reason, "File too large");
            }
            EXPECT_EQ(readText(old), "the old picture");
            EXPECT_EQ(namesIn(dir.path()), before);
        }
    }
}

TEST(SafeFile, UnwritableFolderKeepsTheOldPicture) {
    TempDir dir;
    const std::string path = dir.file("shot.png");
    writeText(path, "the old picture");
    {
        ReadOnlyFolder readOnly(dir.path());
        if (!readOnly.made()) GTEST_SKIP() << "no read-only folder: " << readOnly.reason();
        EXPECT_THROW(WritePicture(greyPicture(8, 8), path, PictureFormat::Png, FormatOptions{}),
                     FileWriteError);
    }
    EXPECT_EQ(readText(path), "the old picture");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shot.png"});
}

} // namespace
} // namespace kv::test
