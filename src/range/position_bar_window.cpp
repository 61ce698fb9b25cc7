// The position bar of the main window: placing the markers, the highlight and the progress
// strip from the stored times, dragging the markers and clicking the bar.
#include <QApplication>
#include <QLabel>

#include "app/main_window.h"
#include "clip/clip_facts.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "range/bar_layout.h"
#include "range/frames_dialog.h"
#include "range/time_text.h"

namespace kv {

// Reads the panels' present places, so it has to run after Panel1 or Panel2 has moved. With Panel1
// at 8, 10 wide, and Panel2 at 18, the width is 0.
void TForm1::spanHighlight() {
    placeInBottomPanel(work_image, QRect(Panel1->x() + 10, work_image->y(),
                                         std::max(0, Panel2->x() - Panel1->x() - Panel1->width()),
                                         work_image->height()));
}

// Frame 0 puts Panel1 at x = 8, and a frame equal to TotalFrames puts it at the width of Image9
// plus 8.
void TForm1::placeStartMarker(int64_t frame) {
    const int left =
        MarkerLeftForFrame(frame, Image9->width(), m_clip.TotalFrames, kStartMarkerOffset);
    placeInBottomPanel(Panel1, QRect(left, Panel1->y(), Panel1->width(), Panel1->height()));
    spanHighlight();
}

void TForm1::placeEndMarker(int64_t frame) {
    const int left =
        MarkerLeftForFrame(frame, Image9->width(), m_clip.TotalFrames, kEndMarkerOffset);
    placeInBottomPanel(Panel2, QRect(left, Panel2->y(), Panel2->width(), Panel2->height()));
    spanHighlight();
}

void TForm1::PlaceRangeMarkers() {
    // Without a video the markers are hidden and there is nothing to place.
    if (!m_clip.loaded()) return;
    // Range times are stored in microseconds and go through whole frames, so a marker stands at
    // the place of the nearest frame.
    placeStartMarker(TimeToFrame(m_clip.RangeStartUs, m_clip.FrameRate));
    placeEndMarker(TimeToFrame(m_clip.RangeEndUs, m_clip.FrameRate));
}

void TForm1::UpdateProgressStrip(int64_t t) {
    // Leaves the strip at its last width when there is nothing to measure against.
    if (!m_clip.loaded() || m_clip.DurationUs == 0) return;
    placeInBottomPanel(Image_pro, QRect(Image_pro->x(), Image_pro->y(),
                                        ProgressWidth(t, m_clip.DurationUs, Image9->width()),
                                        Image_pro->height()));
}

void TForm1::RecountOutputFrames() {
    // Stored first because the count on the next line is worked out from it. Callers must have set
    // the range's start and end before.
    m_clip.RangeSeconds = RangeSecondsFor(m_clip.RangeStartUs, m_clip.RangeEndUs);
    m_clip.OutputFrameCount = OutputFrameCountFor(ImagesPerSecondOr(1.0), m_clip.RangeSeconds);
    // The button changes at once here, whereas a rate typed in the dialog reaches it on OK.
    DaxButton7->setMYText(QString::number(m_clip.OutputFrameCount));
    Form_frames->showOutputCount(m_clip.OutputFrameCount);
}

void TForm1::MouseObserved(MouseAction action, Qt::MouseButton button, QPoint global,
                           QWidget* target) {
    auto within = [](QWidget* w, QWidget* marker) {
        for (; w; w = w->parentWidget())
            if (w == marker) return true;
        return false;
    };
    // Tested before anything else, so no press can begin a drag during a job and a drag cut short
    // by one does not resume afterwards.
    if (jobActive()) {
        // The markers stay where they are while a job runs, even if a drag had begun.
        m_markerDragging = false;
        m_dragMarker = nullptr;
        return;
    }
    // The target may be a child of a panel; within walks up the parents to find out.
    const bool onStart = within(target, Panel1), onEnd = within(target, Panel2);
    if (action == MouseAction::Press && button == Qt::LeftButton && (onStart || onEnd)) {
        m_markerDragX = global.x();
        m_markerDragging = true;
        m_dragMarker = onStart ? Panel1 : Panel2;
    }
    if (!m_clip.loaded()) return;
    if (action == MouseAction::Release && button == Qt::LeftButton && m_markerDragging) {
        // The drag state is cleared before StartDrop or EndDrop runs, so a mouse event handled
        // during their seek finds no drag going on.
        m_markerDragging = false;
        QWidget* dropped = m_dragMarker;
        m_dragMarker = nullptr;
        // The release arrives for the widget that had the press (Qt grabs the mouse).
        if (dropped == Panel1 && PLAY_BUTTON->isEnabled()) StartDrop();
        // With PLAY_BUTTON disabled the drag still ends, but the range and position stay as they
        // were.
        if (dropped == Panel2 && PLAY_BUTTON->isEnabled()) EndDrop();
        return;
    }
    if (action != MouseAction::Move || !m_markerDragging || !PLAY_BUTTON->isEnabled()) return;
    const int dx = global.x() - m_markerDragX;
    if (m_dragMarker == Panel1) {
        int left = Panel1->x() + dx;
        if (left < kStartMarkerOffset) left = kStartMarkerOffset;
        // Keeps Panel1 at least 10 pixels left of Panel2. This comes after the left limit and so
        // wins over it.
        if (left >= Panel2->x() - 10) left = Panel2->x() - 10;
        m_markerDragX = global.x();
        placeInBottomPanel(Panel1, QRect(left, Panel1->y(), Panel1->width(), Panel1->height()));
        spanHighlight();
    } else if (m_dragMarker == Panel2) {
        int left = Panel2->x() + dx;
        // Panel2 may go up to 18 pixels before the right edge of Panel5; the next line then keeps
        // it 10 pixels right of Panel1.
        if (left > Panel5->width() - 18) left = Panel5->width() - 18;
        if (left <= Panel1->x() + 10) left = Panel1->x() + 10;
        // Taking the pointer's place even when a limit applied makes Panel2 follow at once when
        // the pointer turns back.
        m_markerDragX = global.x();
        placeInBottomPanel(Panel2, QRect(left, Panel2->y(), Panel2->width(), Panel2->height()));
        spanHighlight();
    }
}

void TForm1::StartDrop() {
    const int64_t frame =
        FrameForMarkerLeft(Panel1->x(), Image9->width(), m_clip.TotalFrames, kStartMarkerOffset);
    // With Panel1 at its leftmost place, x = 8, the frame and its time are 0, and the clamp makes
    // that 1 microsecond.
    const int64_t t = ClampDropTime(FrameToTime(frame, m_clip.FrameRate), m_clip.DurationUs);
    m_clip.PositionUs = t;
    m_clip.RangeStartUs = t;
    setCursor(Qt::WaitCursor);
    MYSeek(t);
    // Set after the seek, so this value stands whatever the seek left there.
    m_clip.AtEndPoint = false;
    unsetCursor();
    // The cursor is already restored at this point. Once m_released is set, the timer, the labels
    // and the counts are left alone.
    if (m_released) return;
    // Restarts the timer when Playing is set; EndDrop has no such step.
    if (Playing) Timer1->start();
    UpdateProgressStrip(t);
    Label9->setText("Start point: " + QString::fromStdString(timeText(t)));
    Label9->adjustSize();
    RecountOutputFrames();
}

void TForm1::EndDrop() {
    const int64_t frame =
        FrameForMarkerLeft(Panel2->x(), Image9->width(), m_clip.TotalFrames, kEndMarkerOffset);
    // With a bar of 500 and 1000 frames at 25 a second, x = 518 gives frame 1000 and 40000000
    // microseconds, which a duration of 40 seconds cuts to 39999999.
    const int64_t t = ClampDropTime(FrameToTime(frame, m_clip.FrameRate), m_clip.DurationUs);
    m_clip.RangeEndUs = t;
    m_clip.PositionUs = t;
    setCursor(Qt::WaitCursor);
    MYSeek(t);
    m_clip.AtEndPoint = true;
    unsetCursor();
    if (m_released) return;
    UpdateProgressStrip(t);
    Label12->setText("End point: " + QString::fromStdString(timeText(t)));
    Label12->adjustSize();
    // Comes after RangeEndUs is stored, since the range's length and the picture count are taken
    // from it.
    RecountOutputFrames();
}

void TForm1::Image9MouseDown(int x) {
    // A press left of kBarClickOffset would give a negative frame, so it is ignored; x = 6 is time
    // 0.
    if (!m_clip.loaded() || x < kBarClickOffset || jobActive()) return;
    const int64_t frame =
        FrameForMarkerLeft(x, Image9->width(), m_clip.TotalFrames, kBarClickOffset);
    const int64_t t = FrameToTime(frame, m_clip.FrameRate);
    // When the seek reports failure the strip keeps its place. The range and the markers are not
    // touched by a click in either case.
    if (!MYSeek(t)) return;
    UpdateProgressStrip(t);
}

} // namespace kv
