#include "output/extraction_job_adapter.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "encoder/encoder_job_adapter.h"
#include "kit/confirm_dialog.h"
#include "kit/message_box.h"
#include "output/extraction_job.h"
#include "output/frame_picking.h"
#include "output/repeat_filter.h"
#include "range/frames_dialog.h"
#include "range/position_bar_controller.h"

namespace kv {
namespace {

// The job's questions and reports, answered by the window: the strip shows the progress,
// the preview each picture a seek lands on, the overwrite dialog asks, and events run
// between the steps so the window repaints and Cancel is heard.
class WindowJobHost : public JobHost {
public:
    WindowJobHost(ExtractionJobView& view, PositionBarController& bar) : m_view(view), m_bar(bar) {}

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
            m_view.delay(1);
            break;
        case JobStage::Reached:
            m_view.showReachedPicture(p.picture);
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
        const OverwriteAnswer a = m_view.askOverwrite(QString::fromStdString(path));
        reply.Yes = a.Yes;
        reply.YesToAll = a.YesToAll;
        reply.Cancelled = a.Cancelled;
        return reply;
    }

    bool stopAsked() const { return m_view.stopAsked(); }

private:
    ExtractionJobView& m_view;
    PositionBarController& m_bar;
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

ExtractionJobAdapter::ExtractionJobAdapter(ExtractionJobView& view, PositionBarController& bar,
                                           EncoderJobAdapter& encoder, QObject* parent)
    : QObject(parent), m_view(view), m_bar(bar), m_encoder(encoder) {}

void ExtractionJobAdapter::run() {
    // Run set JobRunning and cleared CancelRequested before its seek to the range start, so
    // a Cancel pressed during that seek is heard by the job's first pass.
    m_view.setJobRunning(true);
    // The Frames dialog cannot be opened while the job runs: its rate holds for the job.
    JobSettings settings = m_view.jobSettings();
    settings.copyReachedPictures = true;

    const FrameChoices choices = m_view.frameChoices();
    const QString refusal = choicesRefusal(choices, settings);
    if (!refusal.isEmpty()) {
        MessageBox::information(m_view.dialogParent(), refusal);
        m_view.setJobRunning(false);
        return;
    }
    if (choices.dropRepeats) settings.keepPicture = RepeatFilter();

    // The strip starts from its left end, not from where the preview's position left it.
    m_bar.showJobProgress(0.0);
    m_view.showJobProgressControls();
    WindowJobHost host(m_view, m_bar);
    ClipState& clip = m_view.clip();
    // The count the window shows is of the rate; a job of chosen frames counts its own.
    const int32_t shownCount = clip.OutputFrameCount;
    if (choices.atSceneChanges || choices.sharpestNearEachTime) {
        if (!pickTimes(choices, settings)) {
            clip.OutputFrameCount = shownCount;
            QApplication::processEvents();
            m_view.setJobRunning(false);
            return;
        }
    }
    const JobResult r = RunExtraction(m_view.decoder(), clip, settings, host);
    if (settings.pickTimesUs) clip.OutputFrameCount = shownCount;
    if (!r.outputFolder.empty()) m_view.showOutputFolder(QString::fromStdString(r.outputFolder));

    switch (r.end) {
    case JobEnd::NoOutputFolder:
        MessageBox::information(m_view.dialogParent(), "Please select output folder!");
        break;
    case JobEnd::FolderUnavailable:
        MessageBox::information(m_view.dialogParent(), "Error! current path is disabled!");
        break;
    case JobEnd::NeedsEncoder:
        m_encoder.run();
        break;
    case JobEnd::Failed:
        MessageBox::information(m_view.dialogParent(), QString::fromStdString(r.error), "Tips");
        break;
    case JobEnd::Cancelled:
    case JobEnd::GifCancelAnswered:
        break;
    case JobEnd::Finished:
        if (r.offerFinishPrompt && !m_view.released()) {
            QApplication::processEvents();
            const QString last = QString::fromStdString(r.lastPath);
            m_view.offerOutputFolder(last, QFileInfo(last).absolutePath());
        }
        break;
    }
    QApplication::processEvents();
    m_view.setJobRunning(false);
}

bool ExtractionJobAdapter::pickTimes(const FrameChoices& choices, JobSettings& settings) {
    TFFDecoder& decoder = m_view.decoder();
    ClipState& clip = m_view.clip();
    const auto stopAsked = [this] { return m_view.stopAsked(); };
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
    if (!m_view.seek(clip.RangeStartUs) || m_view.released() || stopAsked()) return false;
    m_bar.showJobProgress(0.0);
    // The job seeks to pictures that lie far apart and decodes forward to near ones.
    const double seconds = std::max(1e-6, RangeSecondsFor(clip.RangeStartUs, clip.RangeEndUs));
    settings.imagesPerSecond = std::max(1e-6, static_cast<double>(picked.timesUs.size()) / seconds);
    settings.pickTimesUs = std::move(picked.timesUs);
    return true;
}

} // namespace kv
