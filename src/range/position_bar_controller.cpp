/*
 * Keeps the position bar's widgets in step with the clip and turns mouse events into marker drags.
 * Stored times become frames, then pixels, then rectangles given to the layout through place();
 * after a drop, the marker's x goes back through the same arithmetic to a time. Marker positions
 * are held by the widgets themselves, so the highlight is spanned again from them after a marker
 * moves. mouseObserved carries the drag state from press to release and reports the drop, after
 * which the marker times can be asked for.
 */
#include "range/position_bar_controller.h"

#include <QLabel>
#include <algorithm>
#include <cmath>

#include "controls/picture_box.h"
#include "kit/anchor_layout.h"
#include "range/bar_layout.h"

namespace kv {

PositionBarController::PositionBarController(const Widgets& widgets, QWidget* panel,
                                             AnchorLayout& layout, const ClipState& clip,
                                             QObject* parent)
    : QObject(parent), m_w(widgets), m_panel(panel), m_layout(layout), m_clip(clip) {}

// Callers read a widget's x right after this, as spanHighlight does with the markers, so the
// layout has to have moved it by then.
void PositionBarController::place(QWidget* w, QRect r) {
    // The anchoring goes on from the new place.
    m_layout.setDesignRect(w, r, m_panel->size());
}

void PositionBarController::spanHighlight() {
    QWidget* start = m_w.startMarker;
    QWidget* end = m_w.endMarker;
    // With the start marker at 8, 10 wide, and the end marker at 218, the highlight starts at 18
    // and is 218 - 8 - 10 = 200 wide. The max keeps the width from going negative when the markers
    // overlap.
    place(m_w.highlight,
          QRect(start->x() + 10, m_w.highlight->y(),
                std::max(0, end->x() - start->x() - start->width()), m_w.highlight->height()));
}

void PositionBarController::placeStartMarker(int64_t frame) {
    QWidget* m = m_w.startMarker;
    const int left =
        MarkerLeftForFrame(frame, m_w.bar->width(), m_clip.TotalFrames, kStartMarkerOffset);
    place(m, QRect(left, m->y(), m->width(), m->height()));
    spanHighlight();
}

void PositionBarController::placeEndMarker(int64_t frame) {
    QWidget* m = m_w.endMarker;
    // The end marker's offset is 10 more than the start marker's, so at the same frame the two
    // stand 10 pixels apart.
    const int left =
        MarkerLeftForFrame(frame, m_w.bar->width(), m_clip.TotalFrames, kEndMarkerOffset);
    place(m, QRect(left, m->y(), m->width(), m->height()));
    spanHighlight();
}

void PositionBarController::PlaceRangeMarkers() {
    // Without a video the markers are hidden and there is nothing to place.
    if (!m_clip.loaded()) return;
    // This first call spans the highlight against the end marker's old place; the second call puts
    // it right.
    placeStartMarker(TimeToFrame(m_clip.RangeStartUs, m_clip.FrameRate));
    placeEndMarker(TimeToFrame(m_clip.RangeEndUs, m_clip.FrameRate));
}

// Takes the places from the bar's own edges instead of from frames, so it needs no frame count.
// The highlight comes last because it reads both markers' new places.
void PositionBarController::placeMarkersAtEnds() {
    QWidget* start = m_w.startMarker;
    QWidget* end = m_w.endMarker;
    QWidget* bar = m_w.bar;
    place(start, QRect(8, start->y(), start->width(), start->height()));
    place(end, QRect(bar->x() + bar->width(), end->y(), end->width(), end->height()));
    place(m_w.highlight, QRect(start->x() + 10, m_w.highlight->y(),
                               end->x() - start->x() - start->width(), m_w.highlight->height()));
}

void PositionBarController::UpdateProgressStrip(int64_t t) {
    // Without a duration the strip keeps its width here, while showProgressAt would set it to 0.
    if (!m_clip.loaded() || m_clip.DurationUs == 0) return;
    showProgressAt(t);
}

void PositionBarController::showProgressAt(int64_t t) {
    QWidget* p = m_w.progress;
    place(p, QRect(p->x(), p->y(), ProgressWidth(t, m_clip.DurationUs, m_w.bar->width()),
                   p->height()));
}

void PositionBarController::showJobProgress(double fraction) {
    QWidget* p = m_w.progress;
    QLabel* label = m_w.percent;
    const int bar = m_w.bar->width();
    const int width = static_cast<int>(std::nearbyint(bar * std::clamp(fraction, 0.0, 1.0)));
    place(p, QRect(p->x(), p->y(), width, p->height()));
    // The percentage comes from the rounded pixel width, so text and strip agree: a bar of 50 at
    // fraction 0.25 gives 12.5, rounded to even 12, and shows 24 %.
    const int percent = bar > 0 ? static_cast<int>(std::nearbyint(100.0 * width / bar)) : 0;
    label->setText(QString::number(percent) + " %");
    // Resized before the left edge is worked out, since the right limit depends on the label's new
    // width.
    label->adjustSize();
    // The percentage follows the strip's end but stays inside the window at both ends,
    // clear of the end marker at its rightmost place.
    const int left =
        std::clamp(p->x() + width - 20, 0, std::max(0, m_panel->width() - 18 - label->width() - 2));
    place(label, QRect(left, label->y(), label->width(), label->height()));
}

void PositionBarController::cancelDrag() {
    m_dragging = false;
    m_dragMarker = nullptr;
}

PositionBarController::Drop PositionBarController::mouseObserved(MouseAction action,
                                                                 Qt::MouseButton button,
                                                                 QPoint global, QWidget* target,
                                                                 bool markersMove) {
    // Climbs the parents, so a press on a child of a marker counts as one on the marker. A null
    // target matches neither.
    auto within = [](QWidget* w, QWidget* marker) {
        for (; w; w = w->parentWidget())
            if (w == marker) return true;
        return false;
    };
    QWidget* start = m_w.startMarker;
    QWidget* end = m_w.endMarker;
    const bool onStart = within(target, start), onEnd = within(target, end);
    if (action == MouseAction::Press && button == Qt::LeftButton && (onStart || onEnd)) {
        m_dragX = global.x();
        m_dragging = true;
        m_dragMarker = onStart ? start : end;
    }
    if (!m_clip.loaded()) return Drop::None;
    if (action == MouseAction::Release && button == Qt::LeftButton && m_dragging) {
        // Kept in a local because cancelDrag clears the pointer. The drag ends even when
        // markersMove is false and no drop is reported.
        QWidget* dropped = m_dragMarker;
        cancelDrag();
        // The release arrives for the widget that had the press (Qt grabs the mouse).
        if (!markersMove) return Drop::None;
        if (dropped == start) return Drop::Start;
        if (dropped == end) return Drop::End;
        return Drop::None;
    }
    if (action != MouseAction::Move || !m_dragging || !markersMove) return Drop::None;
    // The step is measured from the last move in global coordinates, because the marker itself
    // shifts under the pointer.
    const int dx = global.x() - m_dragX;
    if (m_dragMarker == start) {
        int left = start->x() + dx;
        if (left < kStartMarkerOffset) left = kStartMarkerOffset;
        // At the closest the start marker stands 10 pixels left of the end marker, which by their
        // offsets is the same frame, so the range cannot turn round.
        if (left >= end->x() - 10) left = end->x() - 10;
        // Updated even when a limit held the marker back, so a move the other way shifts it at
        // once instead of first making up the overshoot.
        m_dragX = global.x();
        place(start, QRect(left, start->y(), start->width(), start->height()));
        spanHighlight();
    } else if (m_dragMarker == end) {
        int left = end->x() + dx;
        if (left > m_panel->width() - 18) left = m_panel->width() - 18;
        // Tested after the panel's right edge, so the gap to the start marker wins when both
        // limits apply.
        if (left <= start->x() + 10) left = start->x() + 10;
        m_dragX = global.x();
        place(end, QRect(left, end->y(), end->width(), end->height()));
        spanHighlight();
    }
    return Drop::None;
}

// The result is only as fine as a pixel. With a bar of 500 and 1000 frames, frame 301 is placed at
// 150 + 8 = 158, which reads back as frame 300.
int64_t PositionBarController::startMarkerTime() const {
    const int64_t frame = FrameForMarkerLeft(m_w.startMarker->x(), m_w.bar->width(),
                                             m_clip.TotalFrames, kStartMarkerOffset);
    return ClampDropTime(FrameToTime(frame, m_clip.FrameRate), m_clip.DurationUs);
}

int64_t PositionBarController::endMarkerTime() const {
    const int64_t frame = FrameForMarkerLeft(m_w.endMarker->x(), m_w.bar->width(),
                                             m_clip.TotalFrames, kEndMarkerOffset);
    return ClampDropTime(FrameToTime(frame, m_clip.FrameRate), m_clip.DurationUs);
}

// Unlike the marker times this is not clamped: x = 6 gives time 0, and a smaller x would give a
// negative time.
int64_t PositionBarController::timeForBarClick(int x) const {
    const int64_t frame =
        FrameForMarkerLeft(x, m_w.bar->width(), m_clip.TotalFrames, kBarClickOffset);
    return FrameToTime(frame, m_clip.FrameRate);
}

} // namespace kv
