// Finishing and writing the job's pictures on a worker thread while the job decodes the
// next one. The job thread takes each picture from the decoder and hands it over; the
// worker sizes it, applies the effect and writes the file, in the order handed over. At
// most a couple of pictures wait, so memory stays bounded; handing over blocks while the
// queue is full.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/effects.h"
#include "imaging/picture.h"
#include "imaging/resample.h"
#include "imaging/ycc_picture.h"
#include "output/format_options.h"

namespace kv {

// A picture file the job has written: its path, the picture's time in the video
// (microseconds) and the size it was written at.
struct WrittenPicture {
    std::string path;
    int64_t timeUs = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// How every picture of one job is finished and written.
struct PictureFinish {
    SizeChoice size;
    PictureSize videoSize;
    Effect effect = Effect::None;
    PictureFormat format = PictureFormat::Jpeg;
    FormatOptions options;
    // When set (microseconds since 1970-01-01 UTC, the video's creation time), each
    // picture's EXIF DateTimeOriginal is this plus the picture's time.
    std::optional<int64_t> exifClockStartUs;
    // Called on the worker after each file is written; may be empty.
    std::function<void(const WrittenPicture&)> onWritten;
};

class PictureWriteQueue {
public:
    explicit PictureWriteQueue(PictureFinish finish, size_t capacity = 2);
    // Writes what is still queued, then stops the worker.
    ~PictureWriteQueue();
    PictureWriteQueue(const PictureWriteQueue&) = delete;
    PictureWriteQueue& operator=(const PictureWriteQueue&) = delete;

    // Queues a picture (24 bits, or 32 with alpha; the video's size, taken at `timeUs` in
    // the video) for
    // `target`; waits while the queue is full.
    void submit(Picture picture, std::string target, int32_t pass, int64_t timeUs = 0);

    // Whether finishing leaves a picture of the video's size as it is and the file is a
    // JPEG: then a picture may be handed over as the decoder's 4:2:0 planes.
    bool takesJpegPlanes() const;
    // Queues such planes (the video's size) like submit; only when takesJpegPlanes().
    void submitPlanes(YccPicture planes, std::string target, int32_t pass, int64_t timeUs = 0);

    // A picture whose file is written, to take the next one into (its buffer is reused, so
    // no picture-sized allocation per pass); an empty picture when none is free.
    Picture takeSpare();

    // Waits until every queued picture is written or has failed, then until the files
    // written are on the disk.
    void drain();
    // Forgets the pictures still waiting (the job was cancelled): no file is started for
    // them. The picture being written, if any, is finished whole. Returns how many were
    // dropped; they count neither as written nor as failed.
    int32_t dropWaiting();

    // Pictures written and pictures that failed (with a warning in the log) so far. Final
    // after drain().
    int32_t written() const;
    int32_t failed() const;
    // Why the output folder refuses files ("Permission denied", "Read-only file system"),
    // empty while it takes them. Once it refuses, no further file is tried: the pictures
    // handed over after that count as failed.
    std::string folderRefusal() const;

private:
    struct Item {
        Picture picture;
        YccPicture planes; // used instead of picture when not empty
        std::string target;
        int32_t pass = 0;
        int64_t timeUs = 0;
    };
    void run();
    void push(Item item);
    void write(Item& item, const FormatOptions& options);

    const PictureFinish m_finish;
    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    std::vector<Picture> m_spares;
    bool m_busy = false; // the worker holds an item
    std::string m_folderRefusal;
    bool m_stop = false;
    int32_t m_written = 0;
    int32_t m_failed = 0;
    std::string m_unsyncedFolder; // where files wait for the write-back; empty when none
    std::thread m_worker;
};

} // namespace kv
