// The window's side of the picture job: Run (start, or cancel a running job), Cancel, the
// controls a running job locks, and the job method `main`, which hands the job to
// output/extraction_job_adapter.h.
#include <QLabel>
#include <QLineEdit>

#include "app/job_finished.h"
#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "encoder/encoder_job.h"
#include "encoder/encoder_job_adapter.h"
#include "kit/confirm_dialog.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "output/extraction_job.h"
#include "output/extraction_job_adapter.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
#include "range/position_bar_controller.h"

namespace kv {

class TForm1::ExtractionView : public ExtractionJobView {
public:
    explicit ExtractionView(TForm1& w) : m_w(w) {}

    QWidget* dialogParent() override { return &m_w; }
    JobSettings jobSettings() const override {
        JobSettings settings;
        settings.outputFolder = m_w.Edit1->text().toStdString();
        settings.videoPath = m_w.path->text().toStdString();
        settings.effect = m_w.chosenEffect();
        settings.format = m_w.Form_Format->pictureFormat();
        settings.options = m_w.Form_Format->currentOptions();
        settings.size = m_w.sizeChoice();
        settings.imagesPerSecond = m_w.ImagesPerSecondOr(1.0);
        return settings;
    }
    FrameChoices frameChoices() const override { return m_w.Form_frames->frameChoices(); }
    ClipState& clip() override { return m_w.m_clip; }
    TFFDecoder& decoder() override { return *m_w.m_decoder; }
    void setJobRunning(bool running) override { m_w.JobRunning = running; }
    bool stopAsked() const override { return m_w.CancelRequested || m_w.m_closePending; }
    bool released() const override { return m_w.m_released; }
    void delay(int ms) override { m_w.Delay(ms); }
    bool seek(int64_t t) override { return m_w.MYSeek(t); }
    // The preview shows the picture as a seek of the window's own shows it; without one it
    // keeps what it shows.
    void showReachedPicture(const Picture* picture) override {
        Picture& shown = m_w.m_bitmap;
        if (picture) {
            shown = *picture;
            m_w.FitDraw(shown);
        } else if (!shown.isNull()) {
            m_w.Display->present(shown);
        }
    }
    void showJobProgressControls() override {
        m_w.Image_pro->show();
        m_w.Label11->show();
    }
    void showOutputFolder(const QString& folder) override { m_w.Edit1->setText(folder); }
    OverwriteAnswer askOverwrite(const QString& path) override {
        return m_w.Form_sure->AskOverwrite(&m_w, path, Tsure_Form::kFourButtons);
    }
    void offerOutputFolder(const QString& lastFile, const QString& folder) override {
        AskToOpenOutputFolder(&m_w, lastFile, folder);
    }

private:
    TForm1& m_w;
};

class TForm1::EncoderView : public EncoderJobView {
public:
    explicit EncoderView(TForm1& w) : m_w(w) {}

    QWidget* dialogParent() override { return &m_w; }
    EncoderJobInput encoderJobInput() const override {
        EncoderJobInput in;
        in.videoPath = m_w.path->text().toStdString();
        in.outputFolder = m_w.Edit1->text().toStdString();
        in.rangeStartUs = m_w.m_clip.RangeStartUs;
        in.rangeEndUs = m_w.m_clip.RangeEndUs;
        in.imagesPerSecondText = m_w.Form_frames->imagesPerSecondText().toStdString();
        in.size = m_w.sizeChoice();
        in.effect = m_w.chosenEffect();
        return in;
    }
    bool encoderBusy() const override { return m_w.EncoderBusy; }
    void setEncoderBusy(bool busy) override { m_w.EncoderBusy = busy; }
    bool cancelRequested() const override { return m_w.CancelRequested; }
    bool closePending() const override { return m_w.m_closePending; }
    void showPercentage(bool shown) override { m_w.Label11->setVisible(shown); }
    void offerOutputFolder(const QString& file, const QString& folder) override {
        AskToOpenOutputFolder(&m_w, file, folder);
    }

private:
    TForm1& m_w;
};

void TForm1::createJobs() {
    m_extractionView = std::make_unique<ExtractionView>(*this);
    m_encoderView = std::make_unique<EncoderView>(*this);
    m_encoderJob = new EncoderJobAdapter(*m_encoderView, *m_bar, this);
    m_extractionJob = new ExtractionJobAdapter(*m_extractionView, *m_bar, *m_encoderJob, this);
}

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
