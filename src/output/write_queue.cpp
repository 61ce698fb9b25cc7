#include "output/write_queue.h"

#include "output/formats/safe_file.h"

#include <exception>
#include <utility>

#include "media/log.h"
#include "output/formats/picture_writer.h"
#include "output/picture_times.h"

namespace kv {

PictureWriteQueue::PictureWriteQueue(PictureFinish finish, size_t capacity)
    : m_finish(std::move(finish)), m_capacity(capacity ? capacity : 1),
      m_worker([this] { run(); }) {}

PictureWriteQueue::~PictureWriteQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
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
    m_changed.wait(lock, [this] { return m_items.empty() && !m_busy; });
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
        m_busy = true;
        lock.unlock();
        m_changed.notify_all(); // room for the next picture

        bool ok = false;
        std::string refusal; // the folder refuses files: why
        try {
            if (!folderRefusal().empty()) throw std::runtime_error("the folder refuses files");
            if (m_finish.exifClockStartUs) {
                FormatOptions options = m_finish.options;
                options.exifDateTimeOriginal =
                    ExifTimeStampText(*m_finish.exifClockStartUs + item.timeUs);
                write(item, options);
            } else {
                write(item, m_finish.options);
            }
            ok = true;
            const bool planes = !item.planes.isNull();
            if (m_finish.onWritten)
                m_finish.onWritten(WrittenPicture{
                    item.target, item.timeUs, planes ? item.planes.width : item.picture.width(),
                    planes ? item.planes.height : item.picture.height()});
        } catch (const FileWriteError& e) {
            log::warning("picture " + std::to_string(item.pass) + " skipped: " + e.what());
            if (e.folderRefuses()) {
                const size_t slash = item.target.find_last_of('/');
                refusal =
                    "cannot write into '" +
                    (slash == std::string::npos ? std::string(".") : item.target.substr(0, slash)) +
                    "': " + e.reason();
            }
        } catch (const std::exception& e) {
            // After the folder refused a file, the rest are not tried and not logged.
            if (folderRefusal().empty())
                log::warning("picture " + std::to_string(item.pass) + " skipped: " + e.what());
        }

        lock.lock();
        if (!refusal.empty() && m_folderRefusal.empty()) m_folderRefusal = refusal;
        if (ok && m_unsyncedFolder.empty()) {
            const size_t slash = item.target.find_last_of('/');
            m_unsyncedFolder =
                slash == std::string::npos ? std::string(".") : item.target.substr(0, slash + 1);
        }
        if (item.planes.isNull() && m_spares.size() <= m_capacity)
            m_spares.push_back(std::move(item.picture));
        m_busy = false;
        ++(ok ? m_written : m_failed);
        m_changed.notify_all();
    }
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
