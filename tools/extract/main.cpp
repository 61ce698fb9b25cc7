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

int main(int argc, char** argv) {
    CommandLine cl = ParseCommandLine(argc, argv);
    JobSettings& settings = cl.settings;
    const RunChoices run = CheckCommandLine(cl);
    // The sheet's text needs Qt's font engine, and that a QGuiApplication: on the offscreen
    // platform, so no display is needed.
    std::unique_ptr<QGuiApplication> fontEngine;
    if (cl.sheet) {
        // Qt's own notes (a missing XDG_RUNTIME_DIR, font fallbacks) are diagnostics.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            log::info("Qt: " + text.toStdString());
        });
        static int qtArgc = 3;
        static char name[] = "kestrova-extract", platformOption[] = "-platform",
                    platform[] = "offscreen";
        static char* qtArgv[] = {name, platformOption, platform, nullptr};
        fontEngine = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    }
    QtSheetTextPainter sheetPainter;

    // The libraries: LibAV beside the executable first, then the system.
    std::error_code ec;
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    auto& loader = TFFLoader::instance();
    if (!loader.LoadAVLib((exeDir / "LibAV").string(),
                          run.encoderPath ? EncoderLibraries : DecoderLibraries)) {
        std::fprintf(stderr, "kestrova-extract: %s\n", loader.LastErrMsg().c_str());
        return 2;
    }

    const InputList list = CollectVideos(run.inputs);
    if (!list.error.empty()) usageError(list.error);
    const std::string clash = BaseNameClash(list.videos);
    if (!clash.empty()) usageError(clash);
    if (!std::filesystem::is_directory(settings.outputFolder, ec))
        usageError("no folder '" + settings.outputFolder + "'");
    const std::vector<std::string>& videos = list.videos;

    catchStopSignals();
    const bool bar = !cl.quiet && isatty(STDERR_FILENO);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int jobs = run.encoderPath ? 1
                                     : std::min<int>(cl.jobs > 0 ? cl.jobs : DefaultJobCount(cores),
                                                     static_cast<int>(videos.size()));
    Console console(bar, videos.size());

    std::vector<VideoOutcome> outcomes(videos.size());
    std::atomic<int64_t> pictures{0};
    RunEach(videos.size(), jobs, [&](size_t index) {
        VideoOutcome& out = outcomes[index];
        if (stopRequested()) {
            out.status = VideoStatus::Stopped;
            out.reason = "stopped";
            return;
        }
        const std::string name = std::filesystem::path(videos[index]).filename().string();
        VideoRequest request;
        request.settings = settings;
        request.settings.videoPath = videos[index];
        request.startUs = run.startUs;
        request.endUs = run.endUs;
        request.settings.imagesPerSecond = cl.rate;
        request.existing = cl.overwrite;
        // One video at a time keeps FFmpeg's own choice; several share the cores.
        request.decodeThreads = jobs > 1 ? DecodeThreadsPerJob(cores, jobs) : 0;
        request.deinterlace = cl.deinterlace;
        request.exifTime = cl.exifTime;
        request.streamIndex = cl.streamIndex;
        request.progress = [&console, index, name](int32_t n, int32_t count) {
            console.progress(index, name, n, count);
        };
        request.stopRequested = [] { return stopRequested(); };
        request.settings.onWritten = [&, name](const WrittenPicture& p) {
            ++pictures;
            if (cl.json)
                console.printLine(
                    "{\"video\":" + jsonString(videos[index]) + ",\"path\":" + jsonString(p.path) +
                    ",\"time\":" + secondsText(p.timeUs) + ",\"width\":" + std::to_string(p.width) +
                    ",\"height\":" + std::to_string(p.height) + "}");
        };
        if (run.scenes || (cl.sharpest && !cl.sheet)) {
            // The frames are chosen before the job takes them.
            PickSettings picking;
            if (run.scenes) {
                SceneOptions options;
                options.threshold = cl.sceneThreshold;
                picking.scenes = options;
                picking.maxPerSecond = cl.ipsGiven ? cl.rate : 0.0;
            }
            picking.sharpest = cl.sharpest;
            picking.imagesPerSecond = cl.rate;
            request.picking = picking;
        }
        if (cl.dedupeThreshold >= 0)
            request.settings.keepPicture = RepeatFilter(cl.dedupeThreshold);
        if (run.encoderPath)
            request.runInsteadOfJob = [&](TFFDecoder&, ClipState& clip, VideoOutcome& o) {
                WriteEncoderGif(request.settings, clip, cl.ipsText, cl.overwrite, bar, o);
                if (o.status == VideoStatus::Done) ++pictures;
            };
        if (run.previews)
            request.runInsteadOfJob = [&](TFFDecoder& decoder, ClipState& clip, VideoOutcome& o) {
                WritePreviews(decoder, clip, request, cl, o);
            };
        if (cl.sheet)
            request.runInsteadOfJob = [&](TFFDecoder& decoder, ClipState& clip, VideoOutcome& o) {
                SheetSettings sheet;
                sheet.grid = *cl.sheet;
                sheet.widthPx = cl.sheetWidth;
                sheet.filter = settings.size.filter;
                sheet.effect = settings.effect;
                sheet.sharpest = cl.sharpest;
                WriteSheet(decoder, clip, request, sheet, sheetPainter, o);
            };
        out = ExtractVideo(request);
        for (const std::string& note : out.notes)
            std::fprintf(stderr, "kestrova-extract: '%s': %s\n", videos[index].c_str(),
                         note.c_str());
        if (cl.json && out.streamIndex >= 0)
            console.printLine("{\"clip\":{\"video\":" + jsonString(videos[index]) +
                              ",\"stream\":" + std::to_string(out.streamIndex) +
                              ",\"codec\":" + jsonString(out.codecName) +
                              ",\"width\":" + std::to_string(out.clip.VideoWidth) +
                              ",\"height\":" + std::to_string(out.clip.VideoHeight) +
                              ",\"duration\":" + secondsText(out.clip.DurationUs) + "}}");
        console.videoEnded(index);
    });
    console.finish();

    int status = 0;
    int failedVideos = 0;
    std::string failures;
    for (size_t i = 0; i < videos.size(); ++i) {
        const VideoOutcome& out = outcomes[i];
        if (out.status == VideoStatus::Done) continue;
        ++failedVideos;
        status = std::max(status, StatusOf(out.status));
        failures += "  " + videos[i] + ": " + out.reason + "\n";
    }
    if (stopRequested()) status = stoppedStatus();
    if (videos.size() == 1 && failedVideos == 1 && !stopRequested()) {
        std::fprintf(stderr, "kestrova-extract: '%s': %s\n", videos[0].c_str(),
                     outcomes[0].reason.c_str());
    } else if (failedVideos > 0 && !stopRequested()) {
        std::fprintf(stderr, "kestrova-extract: %d of %zu videos failed:\n%s", failedVideos,
                     videos.size(), failures.c_str());
    }
    if (cl.json) {
        std::string failed;
        for (size_t i = 0; i < videos.size(); ++i) {
            if (outcomes[i].status == VideoStatus::Done) continue;
            if (!failed.empty()) failed += ",";
            failed += "{\"video\":" + jsonString(videos[i]) +
                      ",\"reason\":" + jsonString(outcomes[i].reason) + "}";
        }
        console.printLine("{\"summary\":{\"videos\":" + std::to_string(videos.size()) +
                          ",\"pictures\":" + std::to_string(pictures.load()) + ",\"failed\":[" +
                          failed + "],\"exit_status\":" + std::to_string(status) + "}}");
    }
    if (!cl.quiet && status == 0)
        std::fprintf(stderr, "%lld picture(s) written to %s\n",
                     static_cast<long long>(pictures.load()),
                     OutputPicsDirectory(settings.outputFolder).c_str());
    return status;
}
