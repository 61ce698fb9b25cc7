// The position bar of the main window: the bar, the progress strip with its percentage
// label, the two range markers and the highlight between them. It places them from the
// stored range and times, and moves a marker while it is dragged; what a drop or a click
// on the bar does to the preview and the range is the window's.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>

#include "clip/clip_state.h"
#include "kit/mouse_observer.h"

class QLabel;

namespace kv {

class AnchorLayout;
class PictureBox;

class PositionBarController : public QObject {
    Q_OBJECT
public:
    // The bar's controls; the window creates them in its bottom panel.
    struct Widgets {
        PictureBox* bar = nullptr;       // the bar the times map onto (Image9)
        PictureBox* progress = nullptr;  // the progress strip over it (Image_pro)
        PictureBox* highlight = nullptr; // the highlight between the markers (work_image)
        QWidget* startMarker = nullptr;  // the start marker (Panel1)
        QWidget* endMarker = nullptr;    // the end marker (Panel2)
        QLabel* percent = nullptr;       // the job's percentage beside the strip (Label11)
    };
    // What a mouse event did to a marker drag.
    enum class Drop { None, Start, End };

    // `panel` holds the widgets and `layout` places them in it; both, and `clip`, must
    // outlive the bar.
    PositionBarController(const Widgets& widgets, QWidget* panel, AnchorLayout& layout,
                          const ClipState& clip, QObject* parent = nullptr);

    // Both markers and the highlight from the stored range; nothing without a video.
    void PlaceRangeMarkers();
    // A marker at a frame of the video, the highlight spanning the markers.
    void placeStartMarker(int64_t frame);
    void placeEndMarker(int64_t frame);
    // Both markers at the ends of the bar (a video was loaded).
    void placeMarkersAtEnds();
    // The progress strip for a time in microseconds; nothing without a video or duration.
    void UpdateProgressStrip(int64_t t);
    // The progress strip for a time, also when the video has no duration (width 0).
    void showProgressAt(int64_t t);
    // The strip and its percentage label at a fraction of the bar (the job's progress).
    void showJobProgress(double fraction);

    // The mouse observer's events while markers may be dragged. A left press on a marker
    // starts its drag; a move drags it along the bar when `markersMove` (a video is loaded
    // and playable); a left release ends the drag and says which marker was dropped (only
    // when `markersMove`). Without a video only the press is taken.
    Drop mouseObserved(MouseAction action, Qt::MouseButton button, QPoint global, QWidget* target,
                       bool markersMove);
    // Forgets a drag that has begun (the markers stay where they are while a job runs).
    void cancelDrag();

    // The time a dropped marker stands for, clamped into the video.
    int64_t startMarkerTime() const;
    int64_t endMarkerTime() const;
    // The time of a press on the bar at x (bar coordinates, at least kBarClickOffset).
    int64_t timeForBarClick(int x) const;

private:
    void place(QWidget* w, QRect r);
    void spanHighlight();

    Widgets m_w;
    QWidget* m_panel;
    AnchorLayout& m_layout;
    const ClipState& m_clip;
    bool m_dragging = false;
    int m_dragX = 0;
    QWidget* m_dragMarker = nullptr;
};

} // namespace kv
