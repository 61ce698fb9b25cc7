// Loading a video into the main window: Open, a click on the file-name field, a dropped
// file. The clip facts are derived in the core (clip/clip_facts.h); this file runs the
// steps in order and updates the controls.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "app/file_dialogs.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "clip/clip_facts.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "imaging/size_dialog.h"
#include "media/ff_decoder.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
#include "range/position_bar_widget.h"
#include "range/time_text.h"

namespace kv {

const QStringList& TForm1::OpenDialogFilters() {
    // Shown without their pattern lists (the descriptions carry them); the seventh is
    // selected at start.
    static const QStringList filters = {
        "AVI *.avi (*.avi)",
        "MPEG *.mpg;*.mpeg;*.m1v;*.mp2 (*.mpg *.mpeg *.m1v *.mp2)",
        "Windows Media *.wmv;*.wm;*.asf (*.wmv *.wm *.asf)",
        "DVD *.vob (*.vob)",
        "MicroSoft TV *.dvr-ms (*.dvr-ms)",
        "RealMedia *.rm;*.rmvb (*.rm *.rmvb)",
        "All Media (*.avi *.mpg *.mpeg *.m1v *.mp2 *.wmv *.wm *.asf *.vob *.flv *.swf *.dvr-ms "
        "*.rm *.rmvb *.mp4 *.3gp *.mov *.mkv)",
        "Other Media *.* (*)",
    };
    return filters;
}

void TForm1::OPEN_BUTTONClick() {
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

    auto finish = [this] {
        unsetCursor();
        OPEN_BUTTON->setEnabled(true);
    };

    // 3. The libraries, if start-up could not load them.
    if (!m_decoder->AVLibLoaded() &&
        !m_decoder->LoadAVLib((withTrailingSeparator(m_exeDir) + "LibAV").toStdString())) {
        MessageBox::information(this, "Launch error, please reinstall.");
        finish();
        return;
    }

    // 4. Open the file.
    QApplication::processEvents();
    if (m_released) return;
    if (!m_decoder->LoadFile(path->text().toStdString())) {
        MessageBox::information(this, "Fail to recognize the video format!");
        path->clear();
        finish();
        return;
    }

    // 5-22, guarded: any error goes to the failure path.
    try {
        ClipState& c = m_clip;
        FillClipFacts(*m_decoder, c); // 6-11

        // 12. The first picture.
        c.PlayPositionUs = 0;
        m_decoder->Decode(-1);
        ShowFrame();

        // 13.
        Label8->setText(QString("Original Info: %1 / %2 x %3 / %4 FPS")
                            .arg(QString::fromStdString(timeText(c.DurationUs)))
                            .arg(c.VideoWidth)
                            .arg(c.VideoHeight)
                            .arg(c.FrameRate));
        // Long facts (an hour of 1920 x 1080 at 29.97 FPS) would run under the transport
        // buttons: the text gets a smaller size until it ends before them.
        QFont infoFont = Label8->font();
        infoFont.setPixelSize(16);
        const int room = STOP_BUTTON->x() - Label8->x() - 6;
        while (infoFont.pixelSize() > 10 &&
               QFontMetrics(infoFont).horizontalAdvance(Label8->text()) > room)
            infoFont.setPixelSize(infoFont.pixelSize() - 1);
        Label8->setFont(infoFont);
        Label8->adjustSize();
        // 14-15.
        Form_size->loadVideoSize(c.VideoWidth, c.VideoHeight);
        DaxButton5->setMYText("None");
        DaxButton2->setMYText(QString("%1 x %2").arg(c.VideoWidth).arg(c.VideoHeight));
        // 16-17.
        c.RangeSeconds = RangeSecondsFor(c.RangeStartUs, c.RangeEndUs);
        c.OutputFrameCount = OutputFrameCountFor(ImagesPerSecondOr(1.0), c.RangeSeconds);
        DaxButton7->setMYText(QString::number(c.OutputFrameCount));
        Form_frames->videoLoaded(c.TotalFrames, c.OutputFrameCount);
        // 18.
        Label9->setText("Start point: 00:00:00");
        Label12->setText("End point: " + QString::fromStdString(timeText(c.DurationUs)));
        Label12->adjustSize();
        // 19.
        Image_pro->resize(0, Image_pro->height());
        for (TDaxButton* b :
             {PLAY_BUTTON, PAUSE_BUTTON, STOP_BUTTON, PREV_BUTTON, NEXT_BUTTON, CAP_BUTTON})
            b->setEnabled(true);
        // 20-21. The markers at both ends of the bar.
        m_bar->placeMarkersAtEnds();
        for (QWidget* w : {static_cast<QWidget*>(Image_pro), static_cast<QWidget*>(Image9), Panel1,
                           Panel2, static_cast<QWidget*>(work_image)})
            w->show();
        // 22.
        for (TDaxButton* b :
             {DaxButton2, DaxButton5, DaxButton6, DaxButton7, DaxButton8, RUN_BUTTON})
            b->setEnabled(true);
    } catch (const std::exception& e) {
        // 23. The failure path.
        MessageBox::information(this, "Fail to recognize the video format!");
        path->clear();
        for (TDaxButton* b :
             {PLAY_BUTTON, PAUSE_BUTTON, STOP_BUTTON, PREV_BUTTON, NEXT_BUTTON, CAP_BUTTON})
            b->setEnabled(false);
    }
    // 24.
    QApplication::processEvents();
    finish();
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
