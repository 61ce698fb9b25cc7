// The extraction job in the main window: Run, Cancel, and the job method `main`, which
// drives the core job (output/extraction_job.h) through a host that updates the progress
// strip, asks before overwriting and keeps the window responsive.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "app/confirm_dialog.h"
#include "app/job_finished.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "encoder/encoder_job_window.h"
#include "output/extraction_job.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "range/bar_layout.h"
#include "range/position_bar_widget.h"

namespace kv {
namespace {

class WindowJobHost : public JobHost {
public:
    explicit WindowJobHost(TForm1& w) : m_w(w) {}

    void progress(int32_t n, int32_t count) override {
        m_w.positionBar().showJobProgress(static_cast<double>(n) / static_cast<double>(count));
        QApplication::processEvents();
    }
    OverwriteReply askOverwrite(const std::string& path) override {
        OverwriteReply reply;
        const OverwriteAnswer a = m_w.Form_sure->AskOverwrite(&m_w, QString::fromStdString(path),
                                                              Tsure_Form::kFourButtons);
        reply.Yes = a.Yes;
        reply.YesToAll = a.YesToAll;
        reply.Cancelled = a.Cancelled;
        return reply;
    }
    void letEventsRun() override { QApplication::processEvents(); }
    void delay(int ms) override { m_w.Delay(ms); }
    bool cancelRequested() override { return m_w.CancelRequested || m_w.closePending(); }
    double imagesPerSecond() override { return m_w.ImagesPerSecondOr(1.0); }
    void seekTo(TFFDecoder&, ClipState&, int64_t t) override { m_w.MYSeek(t); }
    bool gifProgress(const GifProgress& p) override {
        if (p.stage == GifStage::Building && p.pictureCount > 0)
            m_w.positionBar().showJobProgress(static_cast<double>(p.pictureIndex + 1) /
                                              p.pictureCount);
        else if (p.stage == GifStage::Running)
            m_w.positionBar().showJobProgress(p.percentDone / 100.0);
        QApplication::processEvents();
        return !cancelRequested();
    }

private:
    TForm1& m_w;
};

} // namespace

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
    if (m_decoder.FirstVideoStreamIndex() < 0) {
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
    JobRunning = true;
    CancelRequested = false;
    JobSettings settings;
    settings.outputFolder = Edit1->text().toStdString();
    settings.videoPath = path->text().toStdString();
    settings.effect = effectFromCaption(DaxButton5->MYText().toStdString());
    settings.format = Form_Format->pictureFormat();
    settings.options = Form_Format->currentOptions();
    settings.size = sizeChoice();

    // The strip starts from its left end, not from where the preview's position left it.
    m_bar->showJobProgress(0.0);
    Image_pro->show();
    Label11->show();
    WindowJobHost host(*this);
    const JobResult r = RunExtraction(m_decoder, m_clip, settings, host);
    if (!r.outputFolder.empty()) Edit1->setText(QString::fromStdString(r.outputFolder));

    switch (r.end) {
    case JobEnd::NoOutputFolder:
        MessageBox::information(this, "Please select output folder!");
        break;
    case JobEnd::FolderUnavailable:
        MessageBox::information(this, "Error! current path is disabled!");
        break;
    case JobEnd::NeedsEncoder:
        m_encoderJob->run();
        break;
    case JobEnd::Failed:
        MessageBox::information(this, QString::fromStdString(r.error), "Tips");
        break;
    case JobEnd::Cancelled:
    case JobEnd::GifCancelAnswered:
        break;
    case JobEnd::Finished:
        if (r.offerFinishPrompt && !m_released) {
            QApplication::processEvents();
            const QString last = QString::fromStdString(r.lastPath);
            AskToOpenOutputFolder(this, last, QFileInfo(last).absolutePath());
        }
        break;
    }
    QApplication::processEvents();
    JobRunning = false;
}

} // namespace kv
