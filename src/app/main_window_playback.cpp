// The window's side of playback: the transport handlers, the seek every part of the window
// uses, the keys, and what the playback (preview/playback_controller.h) gets of the window and
// its decoder. A step that moves a range end also moves its marker, the strip and its text.
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <cmath>

#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "media/ff_decoder.h"
#include "preview/playback_controller.h"
#include "range/bar_layout.h"
#include "range/position_bar_controller.h"
#include "range/time_text.h"

namespace kv {

// The window's decoder and clip, looked up at each call (the playback is made before them).
class TForm1::WindowDecoder : public PlaybackDecoder {
public:
    explicit WindowDecoder(TForm1& w) : m_w(w) {}

    SeekOutcome seekForward(int64_t t, const std::function<bool()>& betweenPictures) override {
        return SeekDecodeForward(m_w.FAVProbe(), m_w.clip(), t, betweenPictures);
    }
    bool decodeNext() override {
        if (!m_w.FAVProbe().Decode(-1)) return false;
        FollowPicture(m_w.FAVProbe(), m_w.clip());
        return true;
    }
    int64_t pictureTime() const override { return m_w.FAVProbe().FPicture.PTS; }
    bool pictureReady() const override { return m_w.FAVProbe().FPicture.Ready; }
    int64_t currentPictureTime() const override {
        return CurrentPictureTime(m_w.FAVProbe(), m_w.clip());
    }

private:
    TForm1& m_w;
};

class TForm1::WindowView : public PlaybackView {
public:
    explicit WindowView(TForm1& w) : m_w(w) { m_clock.start(); }

    bool showFrame() override { return m_w.ShowFrame(); }
    void showDecodedPicture() override {
        TFFDecoder& decoder = m_w.FAVProbe();
        decoder.setBitmapBitsPixel(32);
        decoder.CopyToBitmap(m_w.FBitmap());
        m_w.FitDraw(m_w.FBitmap());
    }
    void delay(int ms) override { m_w.Delay(ms); }
    bool released() const override { return m_w.released(); }
    // Run's seek to the start point ends when the job is cancelled meanwhile.
    bool seekUnwanted() const override { return m_w.JobRunning && m_w.CancelRequested; }
    void runLoop(const std::function<void()>& loop) override {
        TForm1::LoopGuard guard(m_w);
        loop();
    }
    void showPlaying(bool playing) override {
        m_w.PLAY_BUTTON->setVisible(!playing);
        m_w.PAUSE_BUTTON->setVisible(playing);
    }
    void lockWhilePlaying(bool locked) override {
        for (TDaxButton* b :
             {m_w.PREV_BUTTON, m_w.NEXT_BUTTON, m_w.RUN_BUTTON, m_w.CAP_BUTTON, m_w.DaxButton8})
            b->setEnabled(!locked);
    }
    void showPosition(int64_t t) override { m_w.UpdateProgressStrip(t); }
    void showPictureTime(int64_t t) override { m_w.showPictureTime(t); }
    int64_t clockUs() const override { return m_clock.nsecsElapsed() / 1000; }

private:
    TForm1& m_w;
    QElapsedTimer m_clock;
};

std::unique_ptr<PlaybackController> TForm1::makePlayback() {
    return std::make_unique<PlaybackController>(m_clip, std::make_unique<WindowDecoder>(*this),
                                                std::make_unique<WindowView>(*this));
}

bool TForm1::MYSeek(int64_t t) {
    return m_playback->seek(t);
}

void TForm1::PLAY_BUTTONClick() {
    m_playback->play();
}

void TForm1::PAUSE_BUTTONClick() {
    m_playback->pause();
}

void TForm1::STOP_BUTTONClick() {
    m_playback->stop();
}

void TForm1::PREV_BUTTONClick() {
    const std::optional<int64_t> t = m_playback->stepStartBack();
    if (!t) return;
    m_bar->placeStartMarker(TimeToFrame(*t, m_clip.FrameRate));
    UpdateProgressStrip(*t);
    showStartPoint(*t);
    RecountOutputFrames();
}

void TForm1::NEXT_BUTTONClick() {
    const std::optional<int64_t> p = m_playback->stepEndForward();
    if (!p) return;
    m_bar->placeEndMarker(TimeToFrame(*p, m_clip.FrameRate));
    UpdateProgressStrip(*p);
    showEndPoint(*p);
    RecountOutputFrames();
}

void TForm1::showPictureTime(int64_t t) {
    if (m_released || !m_clip.loaded()) return;
    // The frame number counts at the stream's own rate (29.97 where the whole rate says 29).
    const Rational rate = m_decoder->FirstVideoStreamIndex() >= 0
                              ? m_decoder->FirstVideoStreamInfo().FrameRate
                              : Rational{0, 1};
    const double perSecond = rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.num) / rate.den
                                                          : static_cast<double>(m_clip.FrameRate);
    const int64_t at = std::max<int64_t>(t, 0);
    const auto frame = static_cast<long long>(std::nearbyint(at / 1e6 * perSecond));
    Label13->setText(QString::fromStdString(timeTextMs(at)) + QStringLiteral("\nframe ") +
                     QString::number(frame));
}

void TForm1::Timer1Timer() {
    m_playback->followPosition();
}

void TForm1::DisplayClick() {
    if (JobRunning || RUN_BUTTON->isHidden()) return;
    // The empty preview shows a big play symbol and asks for a video: a click there loads.
    if (!m_clip.loaded()) {
        if (!jobActive() && OPEN_BUTTON->isEnabled()) OPEN_BUTTONClick();
        return;
    }
    if (!Playing)
        PLAY_BUTTONClick();
    else
        PAUSE_BUTTONClick();
}

bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // The window's own shortcuts, with or without a video; Ctrl+O loads as Load does, so
    // not while a job runs.
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (control && key == Qt::Key_O) {
        if (!jobActive() && OPEN_BUTTON->isEnabled()) OPEN_BUTTONClick();
        return true;
    }
    if (control && key == Qt::Key_Q) {
        close();
        return true;
    }
    if (plain && key == Qt::Key_F1) {
        openHelp();
        return true;
    }
    if (!m_clip.loaded() || RUN_BUTTON->isHidden() || JobRunning) return false;
    if (key == Qt::Key_Space) {
        if (!Playing)
            PLAY_BUTTONClick();
        else
            PAUSE_BUTTONClick();
        return true;
    }
    if (key == Qt::Key_Escape) EscapeHeld = true;
    if (!plain) return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // A step while playing would fight the play loop for the decoder; the step buttons
        // are locked then too.
        if (!Playing) stepPicture(key == Qt::Key_Right);
        return true;
    case Qt::Key_Home:
        STOP_BUTTONClick();
        return true;
    case Qt::Key_End:
        showRangeEnd();
        return true;
    default:
        return false;
    }
}

void TForm1::stepPicture(bool forward) {
    const std::optional<int64_t> t = m_playback->stepPicture(forward);
    if (t) UpdateProgressStrip(*t);
}

void TForm1::showRangeEnd() {
    m_playback->showRangeEnd();
}

void TForm1::FormKeyUp(int key) {
    if (key == Qt::Key_Escape) EscapeHeld = false;
}

} // namespace kv
