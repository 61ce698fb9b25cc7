#include "output/write_queue.h"

#include <exception>
#include <utility>

#include "media/log.h"
#include "output/picture_times.h"
#include "output/picture_writer.h"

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
}

void PictureWriteQueue::submit(Picture picture, std::string target, int32_t pass, int64_t timeUs) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_items.size() < m_capacity; });
    m_items.push_back(Item{std::move(picture), std::move(target), pass, timeUs});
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
}

int32_t PictureWriteQueue::written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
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
        try {
            ResampleToOutput(item.picture, m_finish.size, m_finish.videoSize);
            ApplyEffect(item.picture, m_finish.effect, EffectVariant::Picture);
            if (m_finish.exifClockStartUs) {
                FormatOptions options = m_finish.options;
                options.exifDateTimeOriginal =
                    ExifDateTimeText(*m_finish.exifClockStartUs + item.timeUs);
                WritePicture(item.picture, item.target, m_finish.format, options);
            } else {
                WritePicture(item.picture, item.target, m_finish.format, m_finish.options);
            }
            ok = true;
            if (m_finish.onWritten)
                m_finish.onWritten(WrittenPicture{item.target, item.timeUs, item.picture.width(),
                                                  item.picture.height()});
        } catch (const std::exception& e) {
            log::warning("picture " + std::to_string(item.pass) + " skipped: " + e.what());
        }

        lock.lock();
        if (m_spares.size() <= m_capacity) m_spares.push_back(std::move(item.picture));
        m_busy = false;
        ++(ok ? m_written : m_failed);
        m_changed.notify_all();
    }
}

} // namespace kv
