// The window's side of the picture job: Run (start, or cancel a running job), Cancel, the
// controls a running job locks, and the job method `main`, which hands the job to
// output/extraction_job_window.h.
#include <QLabel>
#include <QLineEdit>

#include "app/main_window.h"
#include "app/message_box.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "media/ff_decoder.h"
#include "output/extraction_job_window.h"
#include "preview/display_widget.h"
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
    if (path->text().isEmpty() || ImagesPerSecondOr(0.0) == 0.0) return;
    if (JobRunning) {
        CancelRequested = true;
        return;
    }
    const int64_t remembered = m_clip.PositionUs;
    {
        LoopGuard guard(*this);
        MYSeek(m_clip.RangeStartUs);
        setJobControls(true);
        main();
    }
    JobRunning = false;
    if (m_released) return;
    Label11->hide();
    setJobControls(false);
    unsetCursor();
    m_bar->showProgressAt(remembered);
}

void TForm1::main() {
    m_extractionJob->run();
}

} // namespace kv
