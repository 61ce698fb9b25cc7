// The window's side of the picture job: Run (start, or cancel a running job), Cancel, the
// controls a running job locks, and the job method `main`, which hands the job to
// output/extraction_job_window.h.
#include <QLabel>
#include <QLineEdit>

#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "output/extraction_job_window.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
#include "range/position_bar_widget.h"

namespace kv {

void TForm1::cancel_runClick() {
    if (JobRunning) CancelRequested = true;
}

void TForm1::setJobControls(bool running) {
    for (QWidget* w :
         {Panel1, Panel2, static_cast<QWidget*>(Image_pro), static_cast<QWidget*>(work_image)})
        w->setVisible(!running);
    for (QWidget* w : {Panel4, static_cast<QWidget*>(DaxButton1), static_cast<QWidget*>(DaxButton2),
                       static_cast<QWidget*>(DaxButton5), static_cast<QWidget*>(DaxButton6),
                       static_cast<QWidget*>(DaxButton7), static_cast<QWidget*>(DaxButton8),
                       static_cast<QWidget*>(RUN_BUTTON), static_cast<QWidget*>(STOP_BUTTON),
                       static_cast<QWidget*>(PREV_BUTTON), static_cast<QWidget*>(NEXT_BUTTON),
                       static_cast<QWidget*>(PLAY_BUTTON), static_cast<QWidget*>(PAUSE_BUTTON),
                       static_cast<QWidget*>(CAP_BUTTON)})
        w->setEnabled(!running);
    cancel_run->setVisible(running);
    RUN_BUTTON->setVisible(!running);
    OPEN_BUTTON->setEnabled(!running);
    Display->setCursor(running ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TForm1::RUN_BUTTONClick() {
    EncoderBusy = false;
    if (m_released || m_capturing) return;
    if (m_decoder->FirstVideoStreamIndex() < 0) {
        MessageBox::information(this, "Please input video file.");
        return;
    }
    if (path->text().isEmpty()) return;
    if (ImagesPerSecondOr(0.0) == 0.0) {
        // No rate, no pictures: say so rather than do nothing.
        const QString typed = Form_frames->imagesPerSecondText();
        const QString reason =
            typed.trimmed().isEmpty() ? QStringLiteral("The Images Per Second field is empty.")
            : RateFromText(typed, -1.0) == 0.0
                ? QStringLiteral("The Images Per Second field holds 0.")
                : QStringLiteral("The Images Per Second field holds \"%1\", which is not a "
                                 "number.")
                      .arg(typed);
        MessageBox::information(this, "Please set how many images to take per second.\r" + reason);
        return;
    }
    if (JobRunning) {
        CancelRequested = true;
        return;
    }
    {
        LoopGuard guard(*this);
        // The job counts as running and the controls are locked before the first seek: the
        // seek lets events run, and a Space, a bar click or a marker drop handled inside it
        // would move the decoder away from the job's first picture. Cancel still acts, and
        // ends the seek.
        JobRunning = true;
        CancelRequested = false;
        setJobControls(true);
        // The picture the seek reaches is the job's first; a seek cut short (a Cancel, the
        // window closing) leaves no first picture and no job.
        if (MYSeek(m_clip.RangeStartUs) && !m_released) main();
    }
    JobRunning = false;
    if (m_released) return;
    Label11->hide();
    setJobControls(false);
    unsetCursor();
    // The decoder stands where the job left it: the preview, its time and the strip show
    // that picture, so they agree with each other and with the next Play or resize.
    ShowFrame();
    const int64_t shown = CurrentPictureTime(*m_decoder, m_clip);
    m_clip.PositionUs = shown;
    m_bar->showProgressAt(shown);
    showPictureTime(shown);
}

void TForm1::main() {
    m_extractionJob->run();
}

} // namespace kv
