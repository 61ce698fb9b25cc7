#include "output/extraction_job_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "app/job_finished.h"
#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "encoder/encoder_job_window.h"
#include "kit/confirm_dialog.h"
#include "kit/message_box.h"
#include "output/extraction_job.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "range/position_bar_widget.h"

namespace kv {
namespace {

// The job's questions and reports, answered by the window: the strip shows the progress,
// the preview each picture a seek lands on, the overwrite dialog asks, and events run
// between the steps so the window repaints and Cancel is heard.
class WindowJobHost : public JobHost {
public:
    WindowJobHost(TForm1& w, PositionBar& bar) : m_w(w), m_bar(bar) {}

    bool progress(const JobProgress& p) override {
        switch (p.stage) {
        case JobStage::Pass:
            // A cancel heard while a pass is shown stops the job before that pass takes its
            // picture: after Cancel no new picture is started.
            if (stopAsked()) return false;
            m_bar.showJobProgress(static_cast<double>(p.pass) / static_cast<double>(p.passCount));
            QApplication::processEvents();
            return !stopAsked();
        case JobStage::Counted:
        case JobStage::Handed:
            QApplication::processEvents();
            break;
        case JobStage::Decoding:
            m_w.Delay(1);
            break;
        case JobStage::Reached:
            showReached(p.picture);
            break;
        case JobStage::Gif:
            if (p.gif.stage == GifStage::Building && p.gif.pictureCount > 0)
                m_bar.showJobProgress(static_cast<double>(p.gif.pictureIndex + 1) /
                                      p.gif.pictureCount);
            else if (p.gif.stage == GifStage::Running)
                m_bar.showJobProgress(p.gif.percentDone / 100.0);
            QApplication::processEvents();
            break;
        }
        return !stopAsked();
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

private:
    bool stopAsked() const { return m_w.CancelRequested || m_w.closePending(); }
    // The preview shows the picture as a seek of the window's own shows it; without one it
    // keeps what it shows.
    void showReached(const Picture* picture) {
        Picture& shown = m_w.FBitmap();
        if (picture) {
            shown = *picture;
            m_w.FitDraw(shown);
        } else if (!shown.isNull()) {
            m_w.Display->present(shown);
        }
    }

    TForm1& m_w;
    PositionBar& m_bar;
};

} // namespace

ExtractionJobWindow::ExtractionJobWindow(TForm1& window, PositionBar& bar,
                                         EncoderJobWindow& encoder)
    : QObject(&window), m_w(window), m_bar(bar), m_encoder(encoder) {}

void ExtractionJobWindow::run() {
    // Run set JobRunning and cleared CancelRequested before its seek to the range start, so
    // a Cancel pressed during that seek is heard by the job's first pass.
    m_w.JobRunning = true;
    JobSettings settings;
    settings.outputFolder = m_w.Edit1->text().toStdString();
    settings.videoPath = m_w.path->text().toStdString();
    settings.effect = m_w.chosenEffect();
    settings.format = m_w.Form_Format->pictureFormat();
    settings.options = m_w.Form_Format->currentOptions();
    settings.size = m_w.sizeChoice();
    // The Frames dialog cannot be opened while the job runs: its rate holds for the job.
    settings.imagesPerSecond = m_w.ImagesPerSecondOr(1.0);
    settings.copyReachedPictures = true;

    // The strip starts from its left end, not from where the preview's position left it.
    m_bar.showJobProgress(0.0);
    m_w.Image_pro->show();
    m_w.Label11->show();
    WindowJobHost host(m_w, m_bar);
    const JobResult r = RunExtraction(m_w.FAVProbe(), m_w.clip(), settings, host);
    if (!r.outputFolder.empty()) m_w.Edit1->setText(QString::fromStdString(r.outputFolder));

    switch (r.end) {
    case JobEnd::NoOutputFolder:
        MessageBox::information(&m_w, "Please select output folder!");
        break;
    case JobEnd::FolderUnavailable:
        MessageBox::information(&m_w, "Error! current path is disabled!");
        break;
    case JobEnd::NeedsEncoder:
        m_encoder.run();
        break;
    case JobEnd::Failed:
        MessageBox::information(&m_w, QString::fromStdString(r.error), "Tips");
        break;
    case JobEnd::Cancelled:
    case JobEnd::GifCancelAnswered:
        break;
    case JobEnd::Finished:
        if (r.offerFinishPrompt && !m_w.released()) {
            QApplication::processEvents();
            const QString last = QString::fromStdString(r.lastPath);
            AskToOpenOutputFolder(&m_w, last, QFileInfo(last).absolutePath());
        }
        break;
    }
    QApplication::processEvents();
    m_w.JobRunning = false;
}

} // namespace kv
