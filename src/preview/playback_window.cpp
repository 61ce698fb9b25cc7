/*
 * Plays, seeks and steps through a clip by driving a decoder and a view, with the clip's range and
 * positions kept in the shared ClipState. Seeks and the play loop run nested inside the view's
 * runLoop and let events in between pictures, so a handler can pause, stop or release the window
 * midway; that is why the flags are read again after each wait. The timer's running state matters
 * beyond its ticks: while it runs, showFrame moves on to the next picture.
 */
#include "preview/playback_window.h"

#include <QApplication>
#include <QTimer>

#include "clip/seek_forward.h"

namespace kv {
namespace {

constexpr int kTimerIntervalMs = 200;
constexpr int64_t kStepBackUs = 800000;

} // namespace

PlaybackWindow::PlaybackWindow(ClipState& clip, std::unique_ptr<PlaybackDecoder> decoder,
                               std::unique_ptr<PlaybackView> view, QObject* parent)
    : QObject(parent), m_clip(clip), m_decoder(std::move(decoder)), m_view(std::move(view)),
      m_timer(new QTimer(this)) {
    m_timer->setObjectName("Timer1");
    m_timer->setInterval(kTimerIntervalMs);
}

PlaybackWindow::~PlaybackWindow() = default;

bool PlaybackWindow::betweenPictures() {
    m_view->delay(1);
    // Read after the delay, because the events it runs may have released the window or set
    // EscapeHeld.
    return !m_view->released() && !EscapeHeld;
}

bool PlaybackWindow::seek(int64_t t) {
    if (m_view->released()) return false;
    bool shown = false;
    m_view->runLoop([&] {
        const SeekOutcome outcome = m_decoder->seekForward(t, [this] { return betweenPictures(); });
        if (outcome == SeekOutcome::Interrupted || m_view->released()) return;
        shown = true;
        if (outcome == SeekOutcome::AtStreamStart) {
            m_view->showDecodedPicture();
            return;
        }
        // With frames advancing (during playback) this shows the picture after the target.
        m_view->showFrame();
        // Without a time stamp the play position is the measure of progress, so it moves on by one
        // frame, for example from 1000000 to 1040000 when a frame lasts 40000.
        if (m_decoder->pictureTime() == kNoTime) m_clip.PlayPositionUs += m_clip.FrameDurationUs;
    });
    return shown;
}

void PlaybackWindow::play() {
    if (m_view->released() || !m_clip.loaded()) return;
    // At or past the range end, stop() first seeks back to the range start; the timer must start
    // after that, or the seek would show the picture following the start.
    if (m_clip.PlayPositionUs >= m_clip.RangeEndUs || m_decoder->pictureTime() >= m_clip.RangeEndUs)
        stop();
    m_clip.AtEndPoint = false;
    m_timer->start();
    m_view->lockWhilePlaying(true);
    m_view->showPlaying(true);
    Playing = true;
    m_view->runLoop([this] {
        while (Playing && !m_view->released()) {
            const int64_t pts = m_decoder->pictureTime();
            // A picture without a time stamp is judged by the play position instead.
            if (pts == kNoTime && m_clip.PlayPositionUs >= m_clip.RangeEndUs) break;
            if (pts >= m_clip.RangeEndUs) break;
            if (!m_view->showFrame()) break;
            QApplication::processEvents();
            m_view->delay(20);
        }
    });
    if (m_view->released()) return;
    m_timer->stop();
    Playing = false;
    m_view->showPlaying(false);
    m_view->lockWhilePlaying(false);
}

void PlaybackWindow::pause() {
    Playing = false;
    m_timer->stop();
    m_view->showPlaying(false);
}

void PlaybackWindow::stop() {
    if (m_view->released() || !m_clip.loaded()) return;
    Playing = false;
    m_timer->stop();
    m_clip.PositionUs = m_clip.RangeStartUs;
    seek(m_clip.RangeStartUs);
    m_view->showPosition(m_clip.RangeStartUs);
    m_view->showPlaying(false);
}

std::optional<int64_t> PlaybackWindow::stepStartBack() {
    if (m_view->released() || !m_clip.loaded()) return std::nullopt;
    m_clip.AtEndPoint = false;
    int64_t base = m_clip.RangeStartUs;
    // A start still at 0 has no room before it, so the step counts from the play position: 3000000
    // gives a new start of 2200000.
    if (base == 0) base = m_clip.PlayPositionUs;
    const int64_t t = base - kStepBackUs;
    if (t < 0) return std::nullopt;
    if (!seek(t)) return std::nullopt;
    if (t >= m_clip.RangeEndUs) return std::nullopt;
    m_clip.RangeStartUs = t;
    return t;
}

std::optional<int64_t> PlaybackWindow::stepEndForward() {
    if (m_view->released() || !m_clip.loaded()) return std::nullopt;
    bool shown = false;
    if (!m_clip.AtEndPoint) {
        // To the first picture at or after the end point.
        SeekOutcome outcome{};
        m_view->runLoop([&] {
            outcome =
                m_decoder->seekForward(m_clip.RangeEndUs, [this] { return betweenPictures(); });
        });
        if (m_view->released() || outcome == SeekOutcome::Interrupted) return std::nullopt;
        shown = m_decoder->pictureReady();
    } else {
        shown = m_decoder->decodeNext();
    }
    // Set even when the picture is rejected below, so the next call decodes one picture further
    // instead of seeking to the end again.
    m_clip.AtEndPoint = true;
    if (shown) m_view->showDecodedPicture();
    const int64_t p = m_decoder->pictureTime();
    if (p < m_clip.RangeStartUs || p < m_clip.RangeEndUs) return std::nullopt;
    m_clip.RangeEndUs = p;
    return p;
}

void PlaybackWindow::followPosition() {
    const int64_t p = m_decoder->currentPictureTime();
    // A negative time leaves the position and the strip where they were.
    if (p < 0) return;
    m_clip.PositionUs = p;
    m_view->showPosition(p);
}

void PlaybackWindow::halt() {
    Playing = false;
    m_timer->stop();
}

} // namespace kv
