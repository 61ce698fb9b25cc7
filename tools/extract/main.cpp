// kestrova-extract: the extraction job from the command line, for batch use and
// measurement. It runs the same core job as the window, so it writes exactly the same
// files for the same settings.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QString>

#include "console.h"
#include "media/ff_loader.h"
#include "media/log.h"
#include "options.h"
#include "output/batch_run.h"
#include "output/frame_picking.h"
#include "output/output_naming.h"
#include "output/repeat_filter.h"
#include "output/scene_detect.h"
#include "runs.h"
#include "sheet_text_painter.h"

using namespace kv;
using namespace kv::extract;

namespace {

// The sheet's text needs Qt's font engine, and that a QGuiApplication: on the offscreen
// platform, so no display is needed.
std::unique_ptr<QGuiApplication> startFontEngine() {
    // Qt's own notes (a missing XDG_RUNTIME_DIR, font fallbacks) are diagnostics.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        log::info("Qt: " + text.toStdString());
    });
    // Static because QGuiApplication keeps a reference to the count and uses the array for as long
    // as it lives, which is longer than this call.
    static int qtArgc = 3;
    static char name[] = "kestrova-extract", platformOption[] = "-platform",
                platform[] = "offscreen";
    static char* qtArgv[] = {name, platformOption, platform, nullptr};
    return std::make_unique<QGuiApplication>(qtArgc, qtArgv);
}

// The libraries: LibAV beside the executable first, then the system.
bool loadLibraries(bool encoder) {
    std::error_code ec;
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    auto& loader = TFFLoader::instance();
    if (loader.LoadAVLib((exeDir / "LibAV").string(),
                         encoder ? EncoderLibraries : DecoderLibraries))
        return true;
    std::fprintf(stderr, "kestrova-extract: %s\n", loader.LastErrMsg().c_str());
    return false;
}

// The videos of one command line, run `jobs` at a time, and what became of each.
class Batch {
public:
    // The members are initialised in the order of their declaration, not of this list: m_jobs
    // reads m_videos and m_cores, and m_console reads m_bar and m_videos, so those must stay
    // declared first. hardware_concurrency may return 0, hence the floor of 1. There are never
    // more jobs than videos: --jobs 8 with three videos runs three. The encoder path runs one
    // video at a time.
    Batch(const CommandLine& cl, const RunChoices& run, std::vector<std::string> videos)
        : m_cl(cl), m_run(run), m_videos(std::move(videos)),
          m_bar(!cl.quiet && isatty(STDERR_FILENO)),
          m_cores(std::max(1u, std::thread::hardware_concurrency())),
          m_jobs(run.encoderPath ? 1
                                 : std::min<int>(cl.jobs > 0 ? cl.jobs : DefaultJobCount(m_cores),
                                                 static_cast<int>(m_videos.size()))),
          m_console(m_bar, m_videos.size()), m_outcomes(m_videos.size()) {}

    void run() {
        // The outcomes are sized before the run and each call writes only the element of its own
        // index, so they need no lock.
        RunEach(m_videos.size(), m_jobs, [this](size_t index) { runVideo(index); });
        m_console.finish();
    }

    // Says what failed (on standard error, and in the JSON summary) and returns the exit
    // status: the highest of the videos', or the stop signal's.
    int finish();

private:
    void runVideo(size_t index);
    VideoRequest requestFor(size_t index);

    const CommandLine& m_cl;
    const RunChoices& m_run;
    const std::vector<std::string> m_videos;
    const bool m_bar;
    const unsigned m_cores;
    const int m_jobs;
    Console m_console;
    QtSheetTextPainter m_sheetPainter;
    std::vector<VideoOutcome> m_outcomes;
    std::atomic<int64_t> m_pictures{0};
};

// Builds what one video's job needs from the shared command line. The settings are copied, so that
// each video has its own path and callbacks and the jobs do not disturb one another.
VideoRequest Batch::requestFor(size_t index) {
    const CommandLine& cl = m_cl;
    const std::string& video = m_videos[index];
    const std::string name = std::filesystem::path(video).filename().string();
    VideoRequest request;
    request.settings = cl.settings;
    request.settings.videoPath = video;
    request.startUs = m_run.startUs;
    request.endUs = m_run.endUs;
    request.settings.imagesPerSecond = cl.rate;
    request.existing = cl.overwrite;
    // One video at a time keeps FFmpeg's own choice; several share the cores.
    request.decodeThreads = m_jobs > 1 ? DecodeThreadsPerJob(m_cores, m_jobs) : 0;
    request.deinterlace = cl.deinterlace;
    request.exifTime = cl.exifTime;
    request.streamIndex = cl.streamIndex;
    // Index and name are captured by value because the request outlives this call. The video
    // captured by reference below is an element of m_videos, which is constant and lasts as long
    // as the batch.
    request.progress = [this, index, name](int32_t n, int32_t count) {
        m_console.progress(index, name, n, count);
    };
    request.stopRequested = [] { return stopRequested(); };
    request.settings.onWritten = [this, &video](const WrittenPicture& p) {
        // Several videos count at once, hence the atomic; it is counted with or without --json,
        // for the closing line.
        ++m_pictures;
        if (m_cl.json)
            m_console.printLine(
                "{\"video\":" + jsonString(video) + ",\"path\":" + jsonString(p.path) +
                ",\"time\":" + secondsText(p.timeUs) + ",\"width\":" + std::to_string(p.width) +
                ",\"height\":" + std::to_string(p.height) + "}");
    };
    // A sheet gets --sharpest through its own settings in runVideo, so it needs no picking here.
    if (m_run.scenes || (cl.sharpest && !cl.sheet)) {
        // The frames are chosen before the job takes them.
        PickSettings picking;
        if (m_run.scenes) {
            SceneOptions options;
            options.threshold = cl.sceneThreshold;
            picking.scenes = options;
            // Without --ips the rate is only the default and must not limit the scenes, so 0 is
            // passed.
            picking.maxPerSecond = cl.ipsGiven ? cl.rate : 0.0;
        }
        picking.sharpest = cl.sharpest;
        picking.imagesPerSecond = cl.rate;
        request.picking = picking;
    }
    // A negative threshold means that --dedupe was not given. Each request gets a new filter, so a
    // picture is compared with those of its own video only.
    if (cl.dedupeThreshold >= 0) request.settings.keepPicture = RepeatFilter(cl.dedupeThreshold);
    return request;
}

// Runs on one of the batch's threads. The callbacks set here capture this call's locals by
// reference, which holds because ExtractVideo is called before they go out of scope.
void Batch::runVideo(size_t index) {
    const CommandLine& cl = m_cl;
    VideoOutcome& out = m_outcomes[index];
    // After a stop signal the videos still waiting are marked without being opened, so that finish
    // can list them as failed.
    if (stopRequested()) {
        out.status = VideoStatus::Stopped;
        out.reason = "stopped";
        return;
    }
    VideoRequest request = requestFor(index);
    // The request is handed on by reference: the runs below read the one that is running.
    const VideoRequest& running = request;
    // At most one of the three replacements is set, since CheckCommandLine refuses the other
    // combinations; if two were set, the later would win.
    if (m_run.encoderPath)
        request.runInsteadOfJob = [&](TFFDecoder&, ClipState& clip, VideoOutcome& o) {
            WriteEncoderGif(running.settings, clip, cl.ipsText, cl.overwrite, m_bar, o);
            // The whole animated GIF counts as one picture.
            if (o.status == VideoStatus::Done) ++m_pictures;
        };
    if (m_run.previews)
        request.runInsteadOfJob = [&](TFFDecoder& decoder, ClipState& clip, VideoOutcome& o) {
            WritePreviews(decoder, clip, running, cl, o);
        };
    if (cl.sheet)
        request.runInsteadOfJob = [&](TFFDecoder& decoder, ClipState& clip, VideoOutcome& o) {
            SheetSettings sheet;
            sheet.grid = *cl.sheet;
            sheet.widthPx = cl.sheetWidth;
            sheet.filter = cl.settings.size.filter;
            sheet.effect = cl.settings.effect;
            sheet.sharpest = cl.sharpest;
            WriteSheet(decoder, clip, running, sheet, m_sheetPainter, o);
        };
    out = ExtractVideo(request);
    const std::string& video = m_videos[index];
    for (const std::string& note : out.notes)
        std::fprintf(stderr, "kestrova-extract: '%s': %s\n", video.c_str(), note.c_str());
    // The clip line is printed after the video's pictures, and only when a stream was found; a
    // video that failed later still gets it.
    if (cl.json && out.streamIndex >= 0)
        m_console.printLine("{\"clip\":{\"video\":" + jsonString(video) +
                            ",\"stream\":" + std::to_string(out.streamIndex) +
                            ",\"codec\":" + jsonString(out.codecName) +
                            ",\"width\":" + std::to_string(out.clip.VideoWidth) +
                            ",\"height\":" + std::to_string(out.clip.VideoHeight) +
                            ",\"duration\":" + secondsText(out.clip.DurationUs) + "}}");
    // Reached by failed videos too, so the bar moves on past them.
    m_console.videoEnded(index);
}

int Batch::finish() {
    const std::vector<std::string>& videos = m_videos;
    int status = 0;
    int failedVideos = 0;
    std::string failures;
    for (size_t i = 0; i < videos.size(); ++i) {
        const VideoOutcome& out = m_outcomes[i];
        if (out.status == VideoStatus::Done) continue;
        ++failedVideos;
        // The highest status wins: one video with a missing picture (1) and one whose output
        // exists (3) end the run with 3.
        status = std::max(status, StatusOf(out.status));
        failures += "  " + videos[i] + ": " + out.reason + "\n";
    }
    // The signal's status replaces any other, even when every video was already done.
    if (stopRequested()) status = stoppedStatus();
    // A lone video gets a one-line message, several get a list. After a stop neither is printed,
    // but the JSON summary still names the videos that did not end.
    if (videos.size() == 1 && failedVideos == 1 && !stopRequested()) {
        std::fprintf(stderr, "kestrova-extract: '%s': %s\n", videos[0].c_str(),
                     m_outcomes[0].reason.c_str());
    } else if (failedVideos > 0 && !stopRequested()) {
        std::fprintf(stderr, "kestrova-extract: %d of %zu videos failed:\n%s", failedVideos,
                     videos.size(), failures.c_str());
    }
    if (m_cl.json) {
        std::string failed;
        for (size_t i = 0; i < videos.size(); ++i) {
            if (m_outcomes[i].status == VideoStatus::Done) continue;
            if (!failed.empty()) failed += ",";
            failed += "{\"video\":" + jsonString(videos[i]) +
                      ",\"reason\":" + jsonString(m_outcomes[i].reason) + "}";
        }
        m_console.printLine("{\"summary\":{\"videos\":" + std::to_string(videos.size()) +
                            ",\"pictures\":" + std::to_string(m_pictures.load()) + ",\"failed\":[" +
                            failed + "],\"exit_status\":" + std::to_string(status) + "}}");
    }
    if (!m_cl.quiet && status == 0)
        std::fprintf(stderr, "%lld picture(s) written to %s\n",
                     static_cast<long long>(m_pictures.load()),
                     OutputPicsDirectory(m_cl.settings.outputFolder).c_str());
    return status;
}

} // namespace

// The order matters: options are checked before anything is loaded, the font engine starts before
// the worker threads, and the output folder is checked before the first video is opened. The batch
// keeps references to cl and run, so both must outlive it.
int main(int argc, char** argv) {
    CommandLine cl = ParseCommandLine(argc, argv);
    const RunChoices run = CheckCommandLine(cl);
    std::unique_ptr<QGuiApplication> fontEngine;
    if (cl.sheet) fontEngine = startFontEngine();
    // The encoder's libraries are asked for only when the run needs them.
    if (!loadLibraries(run.encoderPath)) return 2;

    InputList list = CollectVideos(run.inputs);
    if (!list.error.empty()) usageError(list.error);
    // Output files are named after their video, so two videos with the same base name would write
    // to the same files.
    const std::string clash = BaseNameClash(list.videos);
    if (!clash.empty()) usageError(clash);
    std::error_code ec;
    if (!std::filesystem::is_directory(cl.settings.outputFolder, ec))
        usageError("no folder '" + cl.settings.outputFolder + "'");

    // Until here a signal simply ends the process, as nothing has been written yet; from here on
    // the jobs poll for it.
    catchStopSignals();
    Batch batch(cl, run, std::move(list.videos));
    batch.run();
    return batch.finish();
}
