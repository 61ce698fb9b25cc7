// Playback, seeking and frame stepping in the main window. Everything runs on the UI
// thread; the play loop and the forward decoding of a seek keep the window alive by
// letting events run between pictures, and re-read their flags after every pass.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "media/ff_decoder.h"
#include "range/bar_layout.h"
#include "range/position_bar_widget.h"
#include "range/time_text.h"

namespace kv {

bool TForm1::MYSeek(int64_t t) {
    if (m_released) return false;
    LoopGuard guard(*this);
    const SeekOutcome outcome = SeekDecodeForward(*m_decoder, m_clip, t, [this] {
        Delay(1);
        return !m_released && !EscapeHeld;
    });
    if (outcome == SeekOutcome::Interrupted || m_released) return false;
    if (outcome == SeekOutcome::AtStreamStart) {
        m_decoder->setBitmapBitsPixel(32);
        m_decoder->CopyToBitmap(m_bitmap);
        FitDraw(m_bitmap);
        return true;
    }
    // With frames advancing (during playback) this shows the picture after the target.
    ShowFrame();
    if (m_decoder->FPicture.PTS == kNoTime) m_clip.PlayPositionUs += m_clip.FrameDurationUs;
    return true;
}

void TForm1::setPlayButtonsPlaying(bool playing) {
    PLAY_BUTTON->setVisible(!playing);
    PAUSE_BUTTON->setVisible(playing);
}

void TForm1::PLAY_BUTTONClick() {
    if (m_released || !m_clip.loaded()) return;
    if (m_clip.PlayPositionUs >= m_clip.RangeEndUs || m_decoder->FPicture.PTS >= m_clip.RangeEndUs)
        STOP_BUTTONClick();
    m_clip.AtEndPoint = false;
    Timer1->start();
    for (TDaxButton* b : {PREV_BUTTON, NEXT_BUTTON, RUN_BUTTON, CAP_BUTTON, DaxButton8})
        b->setEnabled(false);
    setPlayButtonsPlaying(true);
    Playing = true;
    {
        LoopGuard guard(*this);
        while (Playing && !m_released) {
            const int64_t pts = m_decoder->FPicture.PTS;
            if (pts == kNoTime && m_clip.PlayPositionUs >= m_clip.RangeEndUs) break;
            if (pts >= m_clip.RangeEndUs) break;
            if (!ShowFrame()) break;
            QApplication::processEvents();
            Delay(20);
        }
    }
    if (m_released) return;
    Timer1->stop();
    Playing = false;
    setPlayButtonsPlaying(false);
    for (TDaxButton* b : {PREV_BUTTON, NEXT_BUTTON, RUN_BUTTON, CAP_BUTTON, DaxButton8})
        b->setEnabled(true);
}

void TForm1::PAUSE_BUTTONClick() {
    Playing = false;
    Timer1->stop();
    setPlayButtonsPlaying(false);
}

void TForm1::STOP_BUTTONClick() {
    if (m_released || !m_clip.loaded()) return;
    Playing = false;
    Timer1->stop();
    m_clip.PositionUs = m_clip.RangeStartUs;
    MYSeek(m_clip.RangeStartUs);
    UpdateProgressStrip(m_clip.RangeStartUs);
    setPlayButtonsPlaying(false);
}

void TForm1::PREV_BUTTONClick() {
    if (m_released || !m_clip.loaded()) return;
    m_clip.AtEndPoint = false;
    int64_t base = m_clip.RangeStartUs;
    if (base == 0) base = m_clip.PlayPositionUs;
    const int64_t t = base - 800000;
    if (t < 0) return;
    if (!MYSeek(t)) return;
    if (t >= m_clip.RangeEndUs) return;
    m_clip.RangeStartUs = t;
    m_bar->placeStartMarker(TimeToFrame(t, m_clip.FrameRate));
    Image_pro->resize(ProgressWidth(t, m_clip.DurationUs, Image9->width()), Image_pro->height());
    Label9->setText("Start point: " + QString::fromStdString(timeText(t)));
    Label9->adjustSize();
}

void TForm1::NEXT_BUTTONClick() {
    if (m_released || !m_clip.loaded()) return;
    bool shown = false;
    if (!m_clip.AtEndPoint) {
        // To the first picture at or after the end point.
        LoopGuard guard(*this);
        const SeekOutcome outcome =
            SeekDecodeForward(*m_decoder, m_clip, m_clip.RangeEndUs, [this] {
                Delay(1);
                return !m_released && !EscapeHeld;
            });
        if (m_released) return;
        if (outcome == SeekOutcome::Interrupted) return;
        shown = m_decoder->FPicture.Ready;
    } else if (m_decoder->Decode(-1)) {
        FollowPicture(*m_decoder, m_clip);
        shown = true;
    }
    m_clip.AtEndPoint = true;
    if (shown) {
        m_decoder->setBitmapBitsPixel(32);
        m_decoder->CopyToBitmap(m_bitmap);
        FitDraw(m_bitmap);
    }
    const int64_t p = m_decoder->FPicture.PTS;
    if (p >= m_clip.RangeStartUs && p >= m_clip.RangeEndUs) {
        m_clip.RangeEndUs = p;
        m_bar->placeEndMarker(TimeToFrame(p, m_clip.FrameRate));
        Image_pro->resize(ProgressWidth(p, m_clip.DurationUs, Image9->width()),
                          Image_pro->height());
        Label12->setText("End point: " + QString::fromStdString(timeText(p)));
        Label12->adjustSize();
    }
}

void TForm1::Timer1Timer() {
    const int64_t p = CurrentPictureTime(*m_decoder, m_clip);
    if (p >= 0) {
        m_clip.PositionUs = p;
        UpdateProgressStrip(p);
    }
}

void TForm1::DisplayClick() {
    if (!m_clip.loaded() || JobRunning || RUN_BUTTON->isHidden()) return;
    if (!Playing)
        PLAY_BUTTONClick();
    else
        PAUSE_BUTTONClick();
}

bool TForm1::FormKeyDown(int key) {
    if (!m_clip.loaded() || RUN_BUTTON->isHidden() || JobRunning) return false;
    if (key == Qt::Key_Space) {
        if (!Playing)
            PLAY_BUTTONClick();
        else
            PAUSE_BUTTONClick();
        return true;
    }
    if (key == Qt::Key_Escape) EscapeHeld = true;
    return false;
}

void TForm1::FormKeyUp(int key) {
    if (key == Qt::Key_Escape) EscapeHeld = false;
}

} // namespace kv
