#include "preview/playback_controller.h"

#include <QTimer>
#include <algorithm>

#include "clip/picture_clock.h"
#include "clip/seek_forward.h"

namespace kv {
namespace {

constexpr int kTimerIntervalMs = 200;
constexpr int64_t kStepBackUs = 800000;
// However late playback runs, a picture is drawn at least this often (microseconds), so a
// machine too slow for the video still shows it moving.
constexpr int64_t kMaxUndrawnUs = 250000;

} // namespace

PlaybackController::PlaybackController(ClipState& clip, std::unique_ptr<PlaybackDecoder> decoder,
                                       std::unique_ptr<PlaybackView> view, QObject* parent)
    : QObject(parent), m_clip(clip), m_decoder(std::move(decoder)), m_view(std::move(view)),
      m_timer(new QTimer(this)) {
    m_timer->setObjectName("Timer1");
    m_timer->setInterval(kTimerIntervalMs);
}

PlaybackController::~PlaybackController() = default;

bool PlaybackController::betweenPictures() {
    m_view->delay(1);
    return !m_view->released() && !EscapeHeld && !m_view->seekUnwanted();
}

bool PlaybackController::seek(int64_t t) {
    if (m_view->released()) return false;
    bool shown = false;
    ++m_seeks;
    m_view->runLoop([&] {
        const SeekOutcome outcome = m_decoder->seekForward(t, [this] { return betweenPictures(); });
        if (outcome == SeekOutcome::Interrupted || m_view->released()) return;
        shown = true;
        if (outcome == SeekOutcome::AtStreamStart) {
            m_view->showDecodedPicture();
        } else {
            // With frames advancing (during playback) this shows the picture after the
            // target.
            m_view->showFrame();
            if (m_decoder->pictureTime() == kNoTime)
                m_clip.PlayPositionUs += m_clip.FrameDurationUs;
        }
        m_view->showPictureTime(m_decoder->currentPictureTime());
    });
    return shown;
}

void PlaybackController::play() {
    if (m_view->released() || !m_clip.loaded()) return;
    if (m_clip.PlayPositionUs >= m_clip.RangeEndUs || m_decoder->pictureTime() >= m_clip.RangeEndUs)
        stop();
    m_clip.AtEndPoint = false;
    m_timer->start();
    m_view->lockWhilePlaying(true);
    m_view->showPlaying(true);
    Playing = true;
    m_view->runLoop([this] { playLoop(); });
    if (m_view->released()) return;
    m_timer->stop();
    Playing = false;
    m_view->showPlaying(false);
    m_view->lockWhilePlaying(false);
}

void PlaybackController::playLoop() {
    bool advanced = false;  // a picture after the one Play began on was decoded
    bool restarted = false; // Play found the stream's end and went back to the range start
    bool timing = false;    // the clock counts from originUs
    bool undrawn = false;   // the decoder holds a picture the display does not show yet
    uint64_t seeksSeen = m_seeks;
    int64_t originUs = 0, originClockUs = 0, lastDrawnClockUs = 0;
    while (Playing && !m_view->released()) {
        const int64_t pts = m_decoder->pictureTime();
        if (pts == kNoTime && m_clip.PlayPositionUs >= m_clip.RangeEndUs) break;
        if (pts >= m_clip.RangeEndUs) break;
        if (!m_timer->isActive()) {
            // Not advancing (the window's border was dragged): the picture is redrawn at
            // the window's size until playback advances again.
            timing = false;
            undrawn = false;
            m_view->showFrame();
            m_view->delay(20);
            continue;
        }
        if (!timing || seeksSeen != m_seeks) {
            // The clock counts from the picture on show: at Play, after a seek inside the
            // loop, and when advancing resumes.
            timing = true;
            seeksSeen = m_seeks;
            originUs = m_decoder->currentPictureTime();
            originClockUs = lastDrawnClockUs = m_view->clockUs();
        }
        if (!m_decoder->decodeNext()) {
            if (advanced || restarted) break;
            // No picture after the one on show: the video has played to its end, so Play
            // starts again from the start point.
            restarted = true;
            restartFromRangeStart();
            continue;
        }
        advanced = true;
        undrawn = true;
        const int64_t t = m_decoder->currentPictureTime();
        const int64_t dueUs = originClockUs + (t - originUs);
        const int64_t frameUs = std::max<int64_t>(m_clip.FrameDurationUs, 1000);
        const int64_t nowUs = m_view->clockUs();
        if (nowUs > dueUs + frameUs && nowUs - lastDrawnClockUs < kMaxUndrawnUs) {
            // Too late to be worth drawing: the next picture is due about now.
            m_view->delay(0);
            continue;
        }
        waitUntil(dueUs, seeksSeen);
        // A seek meanwhile has shown a picture of its own.
        if (seeksSeen != m_seeks) undrawn = false;
        if (!Playing || m_view->released() || seeksSeen != m_seeks || !m_timer->isActive())
            continue;
        m_view->showDecodedPicture();
        m_view->showPictureTime(t);
        undrawn = false;
        lastDrawnClockUs = m_view->clockUs();
    }
    // Playback stops on the picture the decoder holds, also when it was skipped as late or
    // a pause came while it waited for its time.
    if (undrawn && !m_view->released()) {
        m_view->showDecodedPicture();
        m_view->showPictureTime(m_decoder->currentPictureTime());
    }
}

void PlaybackController::waitUntil(int64_t dueUs, uint64_t seeks) {
    // Events run at least once, also for a picture that is already due.
    do {
        const int64_t leftUs = dueUs - m_view->clockUs();
        m_view->delay(leftUs > 0 ? static_cast<int>((leftUs + 999) / 1000) : 0);
    } while (m_view->clockUs() < dueUs && Playing && !m_view->released() && seeks == m_seeks &&
             m_timer->isActive());
}

void PlaybackController::restartFromRangeStart() {
    // The seek shows the picture at the start point itself (with the timer running it
    // would show the one after it).
    m_timer->stop();
    m_clip.PositionUs = m_clip.RangeStartUs;
    seek(m_clip.RangeStartUs);
    if (m_view->released()) return;
    m_view->showPosition(m_clip.RangeStartUs);
    if (Playing) m_timer->start();
}

void PlaybackController::pause() {
    Playing = false;
    m_timer->stop();
    m_view->showPlaying(false);
}

void PlaybackController::stop() {
    if (m_view->released() || !m_clip.loaded()) return;
    Playing = false;
    m_timer->stop();
    m_clip.PositionUs = m_clip.RangeStartUs;
    seek(m_clip.RangeStartUs);
    m_view->showPosition(m_clip.RangeStartUs);
    m_view->showPlaying(false);
}

std::optional<int64_t> PlaybackController::stepStartBack() {
    if (m_view->released() || !m_clip.loaded()) return std::nullopt;
    m_clip.AtEndPoint = false;
    int64_t base = m_clip.RangeStartUs;
    if (base == 0) base = m_clip.PlayPositionUs;
    const int64_t t = base - kStepBackUs;
    if (t < 0) return std::nullopt;
    if (!seek(t)) return std::nullopt;
    if (t >= m_clip.RangeEndUs) return std::nullopt;
    m_clip.RangeStartUs = t;
    return t;
}

std::optional<int64_t> PlaybackController::stepEndForward() {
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
    m_clip.AtEndPoint = true;
    if (shown) {
        m_view->showDecodedPicture();
        m_view->showPictureTime(m_decoder->currentPictureTime());
    }
    const int64_t p = m_decoder->pictureTime();
    if (p < m_clip.RangeStartUs || p < m_clip.RangeEndUs) return std::nullopt;
    m_clip.RangeEndUs = p;
    return p;
}

std::optional<int64_t> PlaybackController::stepPicture(bool forward) {
    if (m_view->released() || !m_clip.loaded() || Playing) return std::nullopt;
    // The decoder leaves the end point: a later Next frame seeks to it again.
    m_clip.AtEndPoint = false;
    if (forward) {
        if (!m_decoder->decodeNext()) return std::nullopt;
        const int64_t t = m_decoder->currentPictureTime();
        m_view->showDecodedPicture();
        m_view->showPictureTime(t);
        return t;
    }
    const int64_t now = m_decoder->currentPictureTime();
    if (now <= 0) return std::nullopt;
    // One picture back: a seek to the time one frame before the picture on show lands on
    // the picture before it (the first at or after the target, within the tolerance of
    // the time stamps' rounding).
    const int64_t backUs = std::max<int64_t>(FrameStepUs(m_clip), 1);
    // A variable rate can hide the picture before behind a longer gap: one more try.
    for (int64_t target : {now - backUs, now - 2 * backUs}) {
        target = std::max<int64_t>(target, 0);
        if (!seek(target)) return std::nullopt;
        const int64_t reached = m_decoder->currentPictureTime();
        if (reached < now || target == 0) return reached;
    }
    return m_decoder->currentPictureTime();
}

void PlaybackController::showRangeEnd() {
    if (m_view->released() || !m_clip.loaded()) return;
    if (Playing) pause();
    m_clip.AtEndPoint = false;
    if (!seek(m_clip.RangeEndUs)) return;
    m_view->showPosition(m_clip.RangeEndUs);
}

void PlaybackController::followPosition() {
    const int64_t p = m_decoder->currentPictureTime();
    if (p < 0) return;
    m_clip.PositionUs = p;
    m_view->showPosition(p);
}

void PlaybackController::halt() {
    Playing = false;
    m_timer->stop();
}

} // namespace kv
