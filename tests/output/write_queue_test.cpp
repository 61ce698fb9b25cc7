// The job's write queue when a job is cancelled: the pictures still waiting are dropped
// and no file is started for them, while the one being written is finished whole.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "output/write_queue.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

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

} // namespace
