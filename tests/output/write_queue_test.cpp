// The job's write queue: files are reported once each, one at a time and in the order the
// pictures were handed over, however many workers encode them; when a job is cancelled the
// pictures still waiting are dropped and no file is started for them, while those being
// written are finished whole; a folder that refuses files leaves the counts whole.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "output/write_queue.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// A picture of random pixels: the slowest kind for a lossy encoder, so that a big one in a
// slow format keeps its worker busy far longer than a small one takes.
Picture noise(int width, int height) {
    Picture p(width, height, 3);
    uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.row(y);
        for (size_t x = 0; x < p.rowBytes(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = static_cast<uint8_t>(state);
        }
    }
    return p;
}

size_t filesIn(const fs::path& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(PictureWriteQueue, DroppingLeavesTheWaitingPicturesUnwrittenAndFinishesTheOneInHand) {
    test::TempDir dir;
    // The worker holds on after the first file until the test lets it go on, so two
    // pictures are surely waiting when they are dropped.
    std::mutex m;
    std::condition_variable changed;
    bool firstWritten = false, goOn = false;
    PictureFinish finish;
    finish.videoSize = {32, 24};
    finish.format = PictureFormat::Bmp;
    finish.onWritten = [&](const WrittenPicture&) {
        std::unique_lock lock(m);
        firstWritten = true;
        changed.notify_all();
        changed.wait(lock, [&] { return goOn; });
    };
    const auto name = [&](int k) { return dir.file("p" + std::to_string(k) + ".bmp"); };
    PictureWriteQueue queue(finish, 2);
    for (int k = 0; k < 3; ++k)
        queue.submit(Picture(32, 24, 3), name(k), k);
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return firstWritten; });
    }
    EXPECT_EQ(queue.dropWaiting(), 2);
    {
        std::lock_guard lock(m);
        goOn = true;
    }
    changed.notify_all();
    queue.drain();
    EXPECT_EQ(queue.written(), 1);
    EXPECT_EQ(queue.failed(), 0);
    ASSERT_TRUE(fs::exists(name(0)));
    EXPECT_EQ(fs::file_size(name(0)), 54u + 32u * 3u * 24u); // a whole 24-bit bitmap
    EXPECT_FALSE(fs::exists(name(1)));
    EXPECT_FALSE(fs::exists(name(2)));
    // Nothing else was started in the folder (no temporary file either).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PictureWriteQueue, ReportsFilesInHandOverOrderWhenLaterOnesFinishFirst) {
    test::TempDir dir;
    PictureFinish finish;
    finish.videoSize = {1280, 720};
    finish.format = PictureFormat::WebP;
    std::mutex m;
    std::vector<std::string> reported;
    std::vector<bool> laterOnDiskAtFirst;
    std::atomic<int> inCallback{0};
    bool overlapped = false;
    const auto name = [&](int k) { return dir.file("p" + std::to_string(k) + ".webp"); };
    constexpr int kCount = 6;
    constexpr int kFailing = 2; // too wide for WebP: fails, and must not hold the rest up
    finish.onWritten = [&](const WrittenPicture& w) {
        if (inCallback.fetch_add(1) != 0) overlapped = true;
        {
            std::lock_guard lock(m);
            if (reported.empty())
                for (int k = 1; k < kCount; ++k)
                    if (k != kFailing) laterOnDiskAtFirst.push_back(fs::exists(name(k)));
            reported.push_back(w.path);
        }
        inCallback.fetch_sub(1);
    };
    PictureWriteQueue queue(finish, 2);
    queue.submit(noise(1280, 720), name(0), 0);
    for (int k = 1; k < kCount; ++k)
        queue.submit(k == kFailing ? Picture(20000, 1, 3) : noise(16, 16), name(k), k);
    queue.drain();

    EXPECT_EQ(queue.written(), kCount - 1);
    EXPECT_EQ(queue.failed(), 1);
    EXPECT_FALSE(overlapped);
    std::vector<std::string> expected;
    for (int k = 0; k < kCount; ++k)
        if (k != kFailing) expected.push_back(name(k));
    EXPECT_EQ(reported, expected);
    // With several workers the small pictures were written while the big first one was
    // still being encoded, and yet reported after it.
    if (queue.workerCount() > 1) {
        EXPECT_EQ(laterOnDiskAtFirst, std::vector<bool>(kCount - 2, true));
    }
}

TEST(PictureWriteQueue, DroppingWhileEveryWorkerHoldsAPictureFinishesThoseWhole) {
    test::TempDir dir;
    PictureFinish finish;
    finish.videoSize = {1280, 720};
    finish.format = PictureFormat::WebP;
    std::vector<std::string> reported; // only ever touched by one worker at a time
    finish.onWritten = [&](const WrittenPicture& w) { reported.push_back(w.path); };
    const auto name = [&](int k) { return dir.file("p" + std::to_string(k) + ".webp"); };
    PictureWriteQueue queue(finish, 2);
    const int workers = queue.workerCount();
    ASSERT_GE(workers, 1);
    // A slow picture for each worker, then two small ones; handing those over waits for
    // room, so once it returns every worker holds a slow picture and the two wait.
    for (int k = 0; k < workers; ++k)
        queue.submit(noise(1280, 720), name(k), k);
    for (int k = workers; k < workers + 2; ++k)
        queue.submit(noise(16, 16), name(k), k);
    EXPECT_EQ(queue.dropWaiting(), 2);
    // A picture handed over after the drop is still written and reported in its turn.
    queue.submit(noise(16, 16), name(workers + 2), workers + 2);
    queue.drain();

    EXPECT_EQ(queue.written(), workers + 1);
    EXPECT_EQ(queue.failed(), 0);
    std::vector<std::string> expected;
    for (int k = 0; k < workers; ++k)
        expected.push_back(name(k));
    expected.push_back(name(workers + 2));
    EXPECT_EQ(reported, expected);
    for (const std::string& path : expected)
        EXPECT_GT(fs::file_size(path), 0u) << path;
    EXPECT_FALSE(fs::exists(name(workers)));
    EXPECT_FALSE(fs::exists(name(workers + 1)));
    EXPECT_EQ(filesIn(dir.path()), expected.size()); // no temporary file left either
}

TEST(PictureWriteQueue, AFolderThatRefusesFilesLeavesEveryPictureCounted) {
    test::TempDir dir;
    const fs::path pics = dir.path() / "pics";
    fs::create_directory(pics);
    test::ReadOnlyFolder readOnly(pics);
    if (!readOnly.made()) GTEST_SKIP() << "no read-only folder: " << readOnly.reason();
    PictureFinish finish;
    finish.videoSize = {64, 48};
    finish.format = PictureFormat::Png;
    std::atomic<int> reported{0};
    finish.onWritten = [&](const WrittenPicture&) { ++reported; };
    constexpr int kCount = 8;
    int32_t dropped = 0;
    {
        PictureWriteQueue queue(finish, 2);
        for (int k = 0; k < kCount; ++k)
            queue.submit(noise(64, 48), (pics / ("p" + std::to_string(k) + ".png")).string(), k);
        dropped = queue.dropWaiting();
        queue.drain();
        EXPECT_EQ(queue.written(), 0);
        EXPECT_EQ(queue.failed() + dropped, kCount);
        EXPECT_EQ(queue.folderRefusal().rfind("cannot write into '" + pics.string() + "': ", 0), 0u)
            << queue.folderRefusal();
    }
    EXPECT_EQ(reported.load(), 0);
    EXPECT_TRUE(fs::is_empty(pics));
}

} // namespace
