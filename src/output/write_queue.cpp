#include "output/write_queue.h"

#include "output/formats/safe_file.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "media/log.h"
#include "output/formats/picture_writer.h"
#include "output/picture_times.h"

namespace kv {
namespace {

// The most workers a queue runs: beyond four, encoders gain less than the pictures in hand
// cost in memory.
constexpr unsigned kMaxWorkers = 4;

// Whether one worker keeps up with the decoder: a 720p picture in a few milliseconds, as
// JPEG, the true-colour and two-colour bitmaps, Targa and TIFF (uncompressed, LZW or JPEG)
// and the small icon are. A second worker gains those nothing and holds one more picture.
// The others take tens of milliseconds to a second per picture (WebP, AVIF, PNG, TIFF's
// deflate, and every picture reduced to a palette: still GIF, PCX, 16- and 256-colour
// bitmaps), so the job waits for them unless they are encoded on several cores at once.
bool oneWorkerKeepsUp(PictureFormat format, const FormatOptions& options) {
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Icon:
        return true;
    case PictureFormat::Bmp:
        return options.bmpDepth != BmpDepth::Colors16 && options.bmpDepth != BmpDepth::Colors256;
    case PictureFormat::Targa:
        return options.targaDepth != TargaDepth::Colors256;
    case PictureFormat::Tiff:
        return options.tiffDepth != TiffDepth::Colors256 &&
               options.tiffCompression != TiffCompression::Zip;
    default:
        return false;
    }
}

size_t workersFor(PictureFormat format, const FormatOptions& options) {
    if (oneWorkerKeepsUp(format, options)) return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
}

std::string folderOf(const std::string& target, bool withSlash) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return target.substr(0, withSlash ? slash + 1 : slash);
}

} // namespace

PictureWriteQueue::PictureWriteQueue(PictureFinish finish, size_t capacity)
    : m_finish(std::move(finish)), m_capacity(capacity ? capacity : 1),
      m_plannedWorkers(workersFor(m_finish.format, m_finish.options)) {
    m_workers.reserve(m_plannedWorkers);
    for (size_t k = 0; k < m_plannedWorkers; ++k) {
        try {
            m_workers.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            if (m_workers.empty()) throw;
            break; // fewer workers still write every picture
        }
    }
}

PictureWriteQueue::~PictureWriteQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    if (!m_unsyncedFolder.empty()) syncFileSystemOf(m_unsyncedFolder);
}

void PictureWriteQueue::submit(Picture picture, std::string target, int32_t pass, int64_t timeUs) {
    push(Item{std::move(picture), YccPicture(), std::move(target), pass, timeUs});
}

bool PictureWriteQueue::takesJpegPlanes() const {
    return m_finish.format == PictureFormat::Jpeg && m_finish.effect == Effect::None &&
           OutputSize(m_finish.size, m_finish.videoSize) == m_finish.videoSize;
}

void PictureWriteQueue::submitPlanes(YccPicture planes, std::string target, int32_t pass,
                                     int64_t timeUs) {
    push(Item{Picture(), std::move(planes), std::move(target), pass, timeUs});
}

void PictureWriteQueue::push(Item item) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_items.size() < m_capacity; });
    item.order = m_nextOrder++;
    m_items.push_back(std::move(item));
    lock.unlock();
    m_changed.notify_all();
}

Picture PictureWriteQueue::takeSpare() {
    std::lock_guard lock(m_mutex);
    if (m_spares.empty()) return Picture();
    Picture p = std::move(m_spares.back());
    m_spares.pop_back();
    p.palette.clear(); // an effect may have left one
    return p;
}

void PictureWriteQueue::drain() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_items.empty() && m_unreported == 0; });
    if (m_unsyncedFolder.empty()) return;
    const std::string folder = std::move(m_unsyncedFolder);
    m_unsyncedFolder.clear();
    lock.unlock();
    // New files were left to the write-back while the job ran (syncing each one held the
    // decoder up); they are on the disk before the job reports them written.
    if (std::string reason = syncFileSystemOf(folder); !reason.empty())
        log::warning("cannot sync the written pictures in '" + folder + "': " + reason);
}

int32_t PictureWriteQueue::dropWaiting() {
    std::lock_guard lock(m_mutex);
    const auto dropped = static_cast<int32_t>(m_items.size());
    // The waiting pictures are the last ones handed over: the next one takes the first
    // dropped one's place, so the reporting order has no gap.
    if (!m_items.empty()) m_nextOrder = m_items.front().order;
    m_items.clear();
    m_changed.notify_all();
    return dropped;
}

int32_t PictureWriteQueue::written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

std::string PictureWriteQueue::folderRefusal() const {
    std::lock_guard lock(m_mutex);
    return m_folderRefusal;
}

int32_t PictureWriteQueue::failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void PictureWriteQueue::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_items.empty(); });
        if (m_items.empty()) return; // stopped with nothing left
        Item item = std::move(m_items.front());
        m_items.pop_front();
        ++m_unreported;
        const bool refused = !m_folderRefusal.empty();
        lock.unlock();
        m_changed.notify_all(); // room for the next picture

        Outcome outcome;
        outcome.pass = item.pass;
        std::string refusal; // the folder refuses files: why
        try {
            if (refused) throw std::runtime_error("the folder refuses files");
            if (m_finish.exifClockStartUs) {
                FormatOptions options = m_finish.options;
                options.exifDateTimeOriginal =
                    ExifTimeStampText(*m_finish.exifClockStartUs + item.timeUs);
                write(item, options);
            } else {
                write(item, m_finish.options);
            }
            const bool planes = !item.planes.isNull();
            outcome.written = WrittenPicture{item.target, item.timeUs,
                                             planes ? item.planes.width : item.picture.width(),
                                             planes ? item.planes.height : item.picture.height()};
            outcome.ok = true;
        } catch (const FileWriteError& e) {
            log::warning("picture " + std::to_string(item.pass) + " skipped: " + e.what());
            if (e.folderRefuses())
                refusal = "cannot write into '" + folderOf(item.target, false) + "': " + e.reason();
        } catch (const std::exception& e) {
            // After the folder refused a file, the rest are not tried and not logged.
            if (folderRefusal().empty())
                log::warning("picture " + std::to_string(item.pass) + " skipped: " + e.what());
        }

        lock.lock();
        if (!refusal.empty() && m_folderRefusal.empty()) m_folderRefusal = refusal;
        if (outcome.ok && m_unsyncedFolder.empty()) m_unsyncedFolder = folderOf(item.target, true);
        if (item.planes.isNull() && m_spares.size() < m_capacity + m_plannedWorkers)
            m_spares.push_back(std::move(item.picture));
        m_outcomes.emplace(item.order, std::move(outcome));
        report(lock);
    }
}

// Reports the finished pictures whose predecessors are all reported, in the hand-over
// order. One worker at a time does it; a worker that finishes a picture meanwhile leaves
// its outcome to that one, which looks again each time it has called onWritten.
void PictureWriteQueue::report(std::unique_lock<std::mutex>& lock) {
    if (m_reporting) return;
    m_reporting = true;
    for (auto next = m_outcomes.find(m_nextReport); next != m_outcomes.end();
         next = m_outcomes.find(m_nextReport)) {
        Outcome outcome = std::move(next->second);
        m_outcomes.erase(next);
        if (outcome.ok && m_finish.onWritten) {
            lock.unlock();
            try {
                m_finish.onWritten(outcome.written);
            } catch (const std::exception& e) {
                log::warning("picture " + std::to_string(outcome.pass) + ": " + e.what());
            }
            lock.lock();
        }
        ++m_nextReport;
        ++(outcome.ok ? m_written : m_failed);
        --m_unreported;
        m_changed.notify_all();
    }
    m_reporting = false;
}

// Finishes and writes one item: planes go to the JPEG file as they are (the job hands
// them over only when finishing would leave them unchanged).
void PictureWriteQueue::write(Item& item, const FormatOptions& options) {
    if (!item.planes.isNull()) {
        writeJpegFile(item.planes, item.target, options, FileSync::Later);
        return;
    }
    ResampleToOutput(item.picture, m_finish.size, m_finish.videoSize);
    ApplyEffect(item.picture, m_finish.effect, EffectVariant::Picture);
    WritePicture(item.picture, item.target, m_finish.format, options, FileSync::Later);
}

} // namespace kv
