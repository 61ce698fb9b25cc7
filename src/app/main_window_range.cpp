// The window's side of the range: what a marker drop and a click on the position bar do
// to the range, the preview and the output count. The bar itself (markers, strip, drag)
// is range/position_bar_controller.h.
#include <QApplication>
#include <QLabel>

#include "app/main_window.h"
#include "clip/clip_facts.h"
#include "controls/dax_button.h"
#include "range/bar_layout.h"
#include "range/frames_dialog.h"
#include "range/output_count.h"
#include "range/position_bar_controller.h"
#include "range/time_text.h"

namespace kv {

void TForm1::PlaceRangeMarkers() {
    m_bar->PlaceRangeMarkers();
}

void TForm1::UpdateProgressStrip(int64_t t) {
    // The strip shows where the picture on show stands; the position is kept so that a
    // re-layout (a resize) puts the strip back there and not at an older place.
    if (m_clip.loaded()) m_clip.PositionUs = t;
    m_bar->UpdateProgressStrip(t);
}

void TForm1::showStartPoint(int64_t t) {
    Label9->setText("Start point: " + QString::fromStdString(timeText(t)));
    Label9->adjustSize();
}

void TForm1::showEndPoint(int64_t t) {
    Label12->setText("End point: " + QString::fromStdString(timeText(t)));
    Label12->adjustSize();
}

void TForm1::RecountOutputFrames() {
    m_clip.RangeSeconds = RangeSecondsFor(m_clip.RangeStartUs, m_clip.RangeEndUs);
    m_clip.OutputFrameCount = ShownPictureCount(m_clip, ImagesPerSecondOr(1.0));
    DaxButton7->setMYText(QString::number(m_clip.OutputFrameCount));
    Form_frames->showOutputCount(m_clip.OutputFrameCount);
}

void TForm1::MouseObserved(MouseAction action, Qt::MouseButton button, QPoint global,
                           QWidget* target) {
    if (jobActive()) {
        // The markers stay where they are while a job runs, even if a drag had begun.
        m_bar->cancelDrag();
        return;
    }
    switch (m_bar->mouseObserved(action, button, global, target, PLAY_BUTTON->isEnabled())) {
    case PositionBarController::Drop::Start:
        StartDrop();
        break;
    case PositionBarController::Drop::End:
        EndDrop();
        break;
    case PositionBarController::Drop::None:
        break;
    }
}

void TForm1::StartDrop() {
    const int64_t t = m_bar->startMarkerTime();
    m_clip.PositionUs = t;
    m_clip.RangeStartUs = t;
    setCursor(Qt::WaitCursor);
    MYSeek(t);
    m_clip.AtEndPoint = false;
    unsetCursor();
    if (m_released) return;
    if (Playing) Timer1->start();
    UpdateProgressStrip(t);
    showStartPoint(t);
    RecountOutputFrames();
}

void TForm1::EndDrop() {
    const int64_t t = m_bar->endMarkerTime();
    m_clip.RangeEndUs = t;
    m_clip.PositionUs = t;
    setCursor(Qt::WaitCursor);
    MYSeek(t);
    m_clip.AtEndPoint = true;
    unsetCursor();
    if (m_released) return;
    UpdateProgressStrip(t);
    showEndPoint(t);
    RecountOutputFrames();
}

void TForm1::Image9MouseDown(int x) {
    if (!m_clip.loaded() || x < kBarClickOffset || jobActive()) return;
    const int64_t t = m_bar->timeForBarClick(x);
    if (!MYSeek(t)) return;
    UpdateProgressStrip(t);
}

} // namespace kv
