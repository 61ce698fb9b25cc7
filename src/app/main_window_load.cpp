// Loading a video into the main window: Open, a click on the file-name field, a dropped
// file. The clip facts are derived in the core (clip/clip_facts.h). Three parts: what a
// load refuses and what the user is told then (one table), opening the file, and the
// window once the video is loaded; OPEN_BUTTONClick runs them in order.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <optional>

#include "app/main_window.h"
#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "imaging/size_dialog.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "media/video_types.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
#include "range/output_count.h"
#include "range/position_bar_controller.h"
#include "range/time_text.h"

namespace kv {

// What loading refuses, and what the window does then.
enum class LoadFailure {
    LibrariesMissing, // the FFmpeg libraries cannot be loaded
    NotRecognised,    // the decoder cannot open the file
    AfterOpening,     // the clip facts cannot describe a video, or any later error
};

struct LoadRefusal {
    LoadFailure failure;
    const char* message;
    bool clearsPath;        // the file-name field is emptied
    bool disablesTransport; // the transport buttons are disabled
    bool endsAtOnce;        // no events run after the message and the preview's cursor stays
};

namespace {

constexpr LoadRefusal kRefusals[] = {
    {LoadFailure::LibrariesMissing, "Launch error, please reinstall.", false, false, true},
    {LoadFailure::NotRecognised, "Fail to recognize the video format!", true, false, true},
    {LoadFailure::AfterOpening, "Fail to recognize the video format!", true, true, false},
};

const LoadRefusal& refusalFor(LoadFailure failure) {
    for (const LoadRefusal& r : kRefusals)
        if (r.failure == failure) return r;
    return kRefusals[std::size(kRefusals) - 1];
}

enum class OpenResult { Opened, LibrariesMissing, NotRecognised, WindowClosed };

// Opens the file in the decoder, with the libraries from LibAV beside the executable when
// start-up could not load them. Events run once between the two (eventsRan false: the
// window closed meanwhile, and nothing is opened).
OpenResult openVideo(TFFDecoder& decoder, const QString& exeDir, const QString& file,
                     const std::function<bool()>& eventsRan) {
    if (!decoder.AVLibLoaded() &&
        !decoder.LoadAVLib((withTrailingSeparator(exeDir) + "LibAV").toStdString()))
        return OpenResult::LibrariesMissing;
    if (!eventsRan()) return OpenResult::WindowClosed;
    if (!decoder.LoadFile(file.toStdString())) return OpenResult::NotRecognised;
    return OpenResult::Opened;
}

} // namespace

// The window once the clip facts are filled: the first picture, the facts' text, the
// dialogs that depend on the video, the range and the count, the bar, the controls.
void TForm1::showLoadedVideo(TForm1& w) {
    ClipState& c = w.clip();
    // 12. The first picture.
    c.PlayPositionUs = 0;
    w.FAVProbe().Decode(-1);
    w.ShowFrame();
    w.showPictureTime(CurrentPictureTime(w.FAVProbe(), c));

    // 13.
    w.Label8->setText(QString("Original Info: %1 / %2 x %3 / %4 FPS")
                          .arg(QString::fromStdString(timeText(c.DurationUs)))
                          .arg(c.VideoWidth)
                          .arg(c.VideoHeight)
                          .arg(c.FrameRate));
    // Long facts (an hour of 1920 x 1080 at 29.97 FPS) would run under the transport
    // buttons: the text gets a smaller size until it ends before them.
    QFont infoFont = w.Label8->font();
    infoFont.setPixelSize(16);
    const int room = w.STOP_BUTTON->x() - w.Label8->x() - 6;
    while (infoFont.pixelSize() > 10 &&
           QFontMetrics(infoFont).horizontalAdvance(w.Label8->text()) > room)
        infoFont.setPixelSize(infoFont.pixelSize() - 1);
    w.Label8->setFont(infoFont);
    w.Label8->adjustSize();
    // 14-15.
    w.Form_size->loadVideoSize(c.VideoWidth, c.VideoHeight);
    w.DaxButton5->setMYText("None");
    w.DaxButton2->setMYText(QString("%1 x %2").arg(c.VideoWidth).arg(c.VideoHeight));
    // 16-17.
    c.RangeSeconds = RangeSecondsFor(c.RangeStartUs, c.RangeEndUs);
    c.OutputFrameCount = ShownPictureCount(c, w.ImagesPerSecondOr(1.0));
    w.DaxButton7->setMYText(QString::number(c.OutputFrameCount));
    w.Form_frames->videoLoaded(c.TotalFrames, c.OutputFrameCount);
    // 18.
    w.Label9->setText("Start point: 00:00:00");
    w.Label12->setText("End point: " + QString::fromStdString(timeText(c.DurationUs)));
    w.Label12->adjustSize();
    // 19.
    w.Image_pro->resize(0, w.Image_pro->height());
    for (TDaxButton* b :
         {w.PLAY_BUTTON, w.PAUSE_BUTTON, w.STOP_BUTTON, w.PREV_BUTTON, w.NEXT_BUTTON, w.CAP_BUTTON})
        b->setEnabled(true);
    // 20-21. The markers at both ends of the bar.
    w.positionBar().placeMarkersAtEnds();
    for (QWidget* x : {static_cast<QWidget*>(w.Image_pro), static_cast<QWidget*>(w.Image9),
                       w.Panel1, w.Panel2, static_cast<QWidget*>(w.work_image)})
        x->show();
    // 22.
    for (TDaxButton* b :
         {w.DaxButton2, w.DaxButton5, w.DaxButton6, w.DaxButton7, w.DaxButton8, w.RUN_BUTTON})
        b->setEnabled(true);
}

void TForm1::refuse(TForm1& w, const LoadRefusal& refusal) {
    MessageBox::information(&w, refusal.message);
    if (refusal.clearsPath) w.path->clear();
    if (refusal.disablesTransport)
        for (TDaxButton* b : {w.PLAY_BUTTON, w.PAUSE_BUTTON, w.STOP_BUTTON, w.PREV_BUTTON,
                              w.NEXT_BUTTON, w.CAP_BUTTON})
            b->setEnabled(false);
    if (refusal.endsAtOnce) {
        w.unsetCursor();
        w.OPEN_BUTTON->setEnabled(true);
    }
}

const QStringList& TForm1::OpenDialogFilters() {
    // Shown without their pattern lists (the descriptions carry them); the seventh is
    // selected at start. "All Media" offers every video type the program lists
    // (media/video_types.h), the ones the extractor's folder scan takes.
    static const QStringList filters = [] {
        QStringList allMedia;
        for (std::string_view ext : VideoExtensions())
            allMedia << QStringLiteral("*.") + QString::fromLatin1(ext.data(), ext.size());
        return QStringList{
            "AVI *.avi (*.avi)",
            "MPEG *.mpg;*.mpeg;*.m1v;*.mp2 (*.mpg *.mpeg *.m1v *.mp2)",
            "Windows Media *.wmv;*.wm;*.asf (*.wmv *.wm *.asf)",
            "DVD *.vob (*.vob)",
            "MicroSoft TV *.dvr-ms (*.dvr-ms)",
            "RealMedia *.rm;*.rmvb (*.rm *.rmvb)",
            "All Media (" + allMedia.join(' ') + ")",
            "Other Media *.* (*)",
        };
    }();
    return filters;
}

void TForm1::OPEN_BUTTONClick() {
    // While a job runs nothing is loaded: the job reads from the loaded video.
    if (jobActive()) {
        mtv.clear();
        return;
    }
    // 1. The file: a dropped one, else the open dialog.
    if (mtv.isEmpty()) {
        QString chosen = FileDialogs::getOpenFileName(this, QString(), OpenDialogFilters(), 6);
        if (chosen.isEmpty()) return;
        mtv = chosen;
    }
    // 2.
    OPEN_BUTTON->setEnabled(false);
    path->setStyleSheet(path->styleSheet()); // text colour stays silver
    path->setText(mtv);
    mtv.clear();
    QApplication::processEvents();

    // 3-4. The libraries and the file.
    const OpenResult opened = openVideo(*m_decoder, m_exeDir, path->text(), [this] {
        QApplication::processEvents();
        return !m_released;
    });
    if (opened == OpenResult::WindowClosed) return;
    std::optional<LoadFailure> failure;
    if (opened == OpenResult::LibrariesMissing) failure = LoadFailure::LibrariesMissing;
    if (opened == OpenResult::NotRecognised) failure = LoadFailure::NotRecognised;

    // 5-22, guarded: any error goes to the failure path.
    if (!failure) {
        try {
            FillClipFacts(*m_decoder, m_clip); // 6-11
            showLoadedVideo(*this);            // 12-22
        } catch (const std::exception&) {
            failure = LoadFailure::AfterOpening; // 23
        }
    }
    if (failure) {
        const LoadRefusal& refusal = refusalFor(*failure);
        refuse(*this, refusal);
        if (refusal.endsAtOnce) return;
    }
    // 24.
    QApplication::processEvents();
    unsetCursor();
    OPEN_BUTTON->setEnabled(true);
    Display->setCursor(Qt::PointingHandCursor);
}

double TForm1::ImagesPerSecondOr(double fallback) const {
    return RateFromText(Form_frames->imagesPerSecondText(), fallback);
}

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    // While a job runs nothing may be dropped: the job reads from the loaded video.
    if (e->mimeData()->hasUrls() && !jobActive()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    if (jobActive()) {
        e->ignore();
        return;
    }
    QStringList names;
    for (const QUrl& url : e->mimeData()->urls())
        names << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    e->acceptProposedAction();
    LoadDroppedFiles(names);
}

void TForm1::LoadDroppedFiles(const QStringList& names) {
    if (names.isEmpty() || jobActive()) return;
    // Only the first file loads; the others are ignored.
    mtv = names.first();
    OPEN_BUTTONClick();
}

} // namespace kv
