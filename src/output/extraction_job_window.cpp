#include "output/extraction_job_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "app/job_finished.h"
#include "app/main_window.h"
#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "encoder/encoder_job_window.h"
#include "kit/confirm_dialog.h"
#include "kit/message_box.h"
#include "output/extraction_job.h"
#include "output/format_dialog.h"
#include "output/frame_picking.h"
#include "output/repeat_filter.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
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
public:
    bool stopAsked() const { return m_w.CancelRequested || m_w.closePending(); }

private:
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

// Why the Frames dialog's choices cannot go with the chosen format; empty when they can.
QString choicesRefusal(const FrameChoices& choices, const JobSettings& settings) {
    if (settings.format != PictureFormat::AnimatedGif) return {};
    if (choices.atSceneChanges)
        return QStringLiteral("\"At scene changes\" takes still pictures, not an animated GIF.");
    if ((choices.sharpestNearEachTime || choices.dropRepeats) &&
        settings.options.gifQuality == GifQuality::Windows256)
        return QStringLiteral("\"Sharpest frame near each time\" and \"Drop repeats\" do not "
                              "go with the GIF quality Windows 256 Colors.");
    return {};
}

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

    const FrameChoices choices = m_w.Form_frames->frameChoices();
    const QString refusal = choicesRefusal(choices, settings);
    if (!refusal.isEmpty()) {
        MessageBox::information(&m_w, refusal);
        m_w.JobRunning = false;
        return;
    }
    if (choices.dropRepeats) settings.keepPicture = RepeatFilter();

    // The strip starts from its left end, not from where the preview's position left it.
    m_bar.showJobProgress(0.0);
    m_w.Image_pro->show();
    m_w.Label11->show();
    WindowJobHost host(m_w, m_bar);
    ClipState& clip = m_w.clip();
    // The count the window shows is of the rate; a job of chosen frames counts its own.
    const int32_t shownCount = clip.OutputFrameCount;
    if (choices.atSceneChanges || choices.sharpestNearEachTime) {
        if (!pickTimes(choices, settings, [&host] { return host.stopAsked(); })) {
            clip.OutputFrameCount = shownCount;
            QApplication::processEvents();
            m_w.JobRunning = false;
            return;
        }
    }
    const JobResult r = RunExtraction(m_w.FAVProbe(), clip, settings, host);
    if (settings.pickTimesUs) clip.OutputFrameCount = shownCount;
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

bool ExtractionJobWindow::pickTimes(const FrameChoices& choices, JobSettings& settings,
                                    const std::function<bool()>& stopAsked) {
    TFFDecoder& decoder = m_w.FAVProbe();
    ClipState& clip = m_w.clip();
    PickSettings picking;
    if (choices.atSceneChanges) {
        picking.scenes = SceneOptions{};
        picking.maxPerSecond = settings.imagesPerSecond;
    } else {
        picking.sharpest = true;
    }
    picking.imagesPerSecond = settings.imagesPerSecond;
    // The strip follows the reading of the range; the job then starts it again from the left.
    const double spanUs =
        static_cast<double>(std::max<int64_t>(1, clip.RangeEndUs - clip.RangeStartUs));
    PickResult picked = PickFrames(decoder, clip, picking, [&] {
        const double done =
            static_cast<double>(CurrentPictureTime(decoder, clip) - clip.RangeStartUs) / spanUs;
        m_bar.showJobProgress(std::clamp(done, 0.0, 1.0));
        QApplication::processEvents();
        return !stopAsked();
    });
    if (picked.stopped || stopAsked()) return false;
    // Reading the range moved the decoder: the job's first picture is at the range start
    // again. A seek cut short (Cancel, the window closing) leaves no job.
    if (!m_w.MYSeek(clip.RangeStartUs) || m_w.released() || stopAsked()) return false;
    m_bar.showJobProgress(0.0);
    // The job seeks to pictures that lie far apart and decodes forward to near ones.
    const double seconds = std::max(1e-6, RangeSecondsFor(clip.RangeStartUs, clip.RangeEndUs));
    settings.imagesPerSecond = std::max(1e-6, static_cast<double>(picked.timesUs.size()) / seconds);
    settings.pickTimesUs = std::move(picked.timesUs);
    return true;
}

} // namespace kv
