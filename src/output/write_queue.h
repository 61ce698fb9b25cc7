// Finishing and writing the job's pictures on worker threads while the job decodes the
// next one. The job thread takes each picture from the decoder and hands it over; a worker
// sizes it, applies the effect and writes the file. Formats whose encoder is slow get
// several workers (one per core, at most four), so several files are encoded at once; the
// fast ones keep a single worker. Whatever the number, files are reported in the order the
// pictures were handed over. At most a couple of pictures wait besides the one each worker
// holds, so memory stays bounded; handing over blocks while the queue is full.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    // Called after each file is written, once per file, in the order the pictures were
    // handed over and never from two threads at once (on a worker); may be empty.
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
    // them. The pictures the workers hold, if any, are finished whole. Returns how many
    // were dropped; they count neither as written nor as failed.
    int32_t dropWaiting();

    // Pictures written and pictures that failed (with a warning in the log) so far. Final
    // after drain().
    int32_t written() const;
    int32_t failed() const;
    // Why the output folder refuses files ("Permission denied", "Read-only file system"),
    // empty while it takes them. Once it refuses, no further file is tried: the pictures
    // handed over after that count as failed.
    std::string folderRefusal() const;

    // How many pictures are finished and written at once.
    int32_t workerCount() const { return static_cast<int32_t>(m_workers.size()); }

private:
    struct Item {
        Picture picture;
        YccPicture planes; // used instead of picture when not empty
        std::string target;
        int32_t pass = 0;
        int64_t timeUs = 0;
        uint64_t order = 0; // its place in the hand-over order
    };
    // A finished picture whose outcome is not reported yet (an earlier one is still in a
    // worker's hands).
    struct Outcome {
        bool ok = false;
        int32_t pass = 0;
        WrittenPicture written;
    };
    void run();
    void push(Item item);
    void write(Item& item, const FormatOptions& options);
    void report(std::unique_lock<std::mutex>& lock);

    const PictureFinish m_finish;
    const size_t m_capacity;
    const size_t m_plannedWorkers;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items; // waiting, in hand-over order
    std::vector<Picture> m_spares;
    uint64_t m_nextOrder = 0;               // the order the next picture handed over gets
    uint64_t m_nextReport = 0;              // the order whose outcome is reported next
    size_t m_unreported = 0;                // taken by a worker, outcome not reported yet
    std::map<uint64_t, Outcome> m_outcomes; // finished ahead of an earlier picture
    bool m_reporting = false;               // a worker is reporting outcomes
    std::string m_folderRefusal;
    bool m_stop = false;
    int32_t m_written = 0;
    int32_t m_failed = 0;
    std::string m_unsyncedFolder; // where files wait for the write-back; empty when none
    std::vector<std::thread> m_workers;
};

} // namespace kv
