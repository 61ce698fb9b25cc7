/*
 * Produces the outputs made instead of single pictures for a video, and maps an outcome to a
 * process exit status. The GIF and the contact sheet go the same way: work out the target name,
 * apply the policy for existing files, create the output folder, build, then put the result in
 * place. Both set the outcome's status only when something goes wrong or is missing, so the caller
 * has to pass one that already stands for success. Seek previews are only configured here, and the
 * second kind depends on the outcome of the first.
 */
#include "runs.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console.h"
#include "encoder/encoder_run.h"
#include "output/formats/picture_writer.h"
#include "output/output_naming.h"
#include "output/seek_preview_run.h"

namespace kv::extract {

// Blocks until the engine has ended. The range comes from the clip in microseconds, while the rate
// is handed on as text without being parsed here.
void WriteEncoderGif(const JobSettings& settings, const ClipState& clip, const std::string& ipsText,
                     ExistingFiles overwrite, bool bar, VideoOutcome& out) {
    EncoderJobInput in;
    in.videoPath = settings.videoPath;
    in.outputFolder = settings.outputFolder;
    in.rangeStartUs = clip.RangeStartUs;
    in.rangeEndUs = clip.RangeEndUs;
    in.imagesPerSecondText = ipsText;
    in.size = settings.size;
    in.effect = settings.effect;
    EncoderJobPlan plan = BuildEncoderJob(in);
    // Kept apart because plan.outputFileName is pointed at the temporary file further down, while
    // the messages and the final rename need the real name.
    const std::string target = plan.outputFileName;

    std::error_code ec;
    const bool existed = std::filesystem::exists(target, ec);
    if (existed && overwrite == ExistingFiles::Fail) {
        out.status = VideoStatus::Exists;
        out.reason = "'" + target + "' exists (see --overwrite)";
        return;
    }
    // Skipping leaves the outcome as the caller set it, so it does not count as a failure.
    if (existed && overwrite == ExistingFiles::Skip) return;
    if (const std::string reason = CreateOutputPicsDirectory(settings.outputFolder);
        !reason.empty()) {
        out.status = VideoStatus::Failed;
        out.reason =
            "cannot create '" + OutputPicsDirectory(settings.outputFolder) + "': " + reason;
        return;
    }
    const std::filesystem::path outDir = std::filesystem::path(target).parent_path();
    // The engine writes a hidden file of its own beside the target, renamed into place only
    // when the conversion has finished: a stopped engine still closes a shorter GIF, which
    // must neither stay nor take the place of a GIF an earlier run wrote.
    std::string temp = (outDir / ".kestrova-XXXXXX.gif").string();
    // The 4 is the length of ".gif", which mkstemps keeps while it replaces the six X's in place.
    // The call also creates the file, which reserves the name; the engine gets the path, so the
    // descriptor is not needed.
    const int fd = ::mkstemps(temp.data(), 4);
    if (fd < 0) {
        out.status = VideoStatus::Failed;
        out.reason = "cannot write into '" + outDir.string() + "': " + std::strerror(errno);
        return;
    }
    ::close(fd);
    plan.outputFileName = temp;

    // Declared before the engine, which is handed its address, so that it is destroyed after the
    // engine.
    MainThreadCalls calls;
    TFFEncoder engine(&calls);
    EncoderRun run(engine);
    if (bar)
        engine.OnProgress = [](TFFEncoder&, const TProgressInfo& info) {
            // A negative ratio draws nothing. The percentage is cut, not rounded: 0.426 shows as
            // 42 %.
            const double ratio = ProgressRatio(info);
            if (ratio >= 0) drawBar(ratio, std::to_string(static_cast<int>(ratio * 100)) + " %");
        };
    engine.OnTerminate = [&run](TFFEncoder&, const TTerminateInfo& info) { run.report(info); };
    // A failed start skips the wait and takes the result at once. Otherwise this thread delivers
    // the queued calls itself, in steps given 50 ms, while the wait can also consult
    // stopRequested.
    const EncoderRunResult result =
        run.start(plan)
            ? run.wait(stopRequested,
                       [&calls] { calls.waitAndDeliver(std::chrono::milliseconds(50)); })
            : run.result();
    if (bar && result.end != EncoderRunEnd::NotStarted) std::fprintf(stderr, "\n");
    if (result.end == EncoderRunEnd::Finished) {
        // Source and target share a folder, so the rename replaces an earlier GIF in one step. If
        // it fails, control goes on to the removal below with Failed already set, and the Finished
        // case returns without changing it.
        std::filesystem::rename(temp, target, ec);
        if (!ec) return;
        out.status = VideoStatus::Failed;
        out.reason = "cannot write '" + target + "': " + ec.message();
    }
    std::filesystem::remove(temp, ec);
    switch (result.end) {
    case EncoderRunEnd::Finished:
        return;
    case EncoderRunEnd::Stopped:
        out.status = VideoStatus::Stopped;
        out.reason = "stopped";
        return;
    case EncoderRunEnd::NotStarted:
        out.status = VideoStatus::Failed;
        out.reason = result.message;
        return;
    case EncoderRunEnd::Failed:
        out.status = VideoStatus::Failed;
        out.reason = "the conversion failed" +
                     (result.message.empty() ? std::string() : ": " + result.message);
        return;
    }
}

void WriteSheet(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                const SheetSettings& sheetSettings, SheetTextPainter& painter, VideoOutcome& out) {
    const JobSettings& settings = request.settings;
    const std::string path =
        BuildSheetName(settings.outputFolder, settings.videoPath, settings.format);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing file.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        if (request.existing == ExistingFiles::Skip) return;
        if (request.existing == ExistingFiles::Fail) {
            out.status = VideoStatus::Exists;
            out.reason = "'" + path + "' exists (see --overwrite)";
            return;
        }
    }
    if (std::string reason = CreateOutputPicsDirectory(settings.outputFolder); !reason.empty()) {
        out.status = VideoStatus::Failed;
        out.reason =
            "cannot create '" + OutputPicsDirectory(settings.outputFolder) + "': " + reason;
        return;
    }

    SheetFacts facts;
    facts.fileName = std::filesystem::path(settings.videoPath).filename().string();
    facts.durationUs = clip.DurationUs;
    const auto bytes = std::filesystem::file_size(settings.videoPath, ec);
    // -1 marks a size that could not be read; the sheet is still made.
    facts.fileBytes = ec ? -1 : static_cast<int64_t>(bytes);
    facts.pictureSize = {clip.VideoWidth, clip.VideoHeight};
    facts.frameRate = decoder.FirstVideoStreamInfo().FrameRate;
    facts.codecName = out.codecName;
    facts.rangeStartUs = clip.RangeStartUs;
    facts.rangeEndUs = clip.RangeEndUs;
    // The whole sheet counts as one picture, reported before the build starts.
    if (request.progress) request.progress(1, 1);
    const ContactSheet sheet =
        BuildContactSheet(decoder, clip, facts, sheetSettings, painter, request.stopRequested);
    // Checked before the error text, so a stopped build is reported as stopped even if it also
    // left a message.
    if (sheet.stopped) {
        out.status = VideoStatus::Stopped;
        out.reason = "stopped";
        return;
    }
    if (!sheet.error.empty()) {
        out.status = VideoStatus::Failed;
        out.reason = "no contact sheet: " + sheet.error;
        return;
    }
    try {
        WritePicture(sheet.picture, path, settings.format, settings.options);
    } catch (const std::exception& e) {
        out.status = VideoStatus::Failed;
        out.reason = e.what();
        return;
    }
    // Reached only after a successful write. A sheet has no single time of its own, so the start
    // of the range stands in for it.
    if (settings.onWritten)
        settings.onWritten(
            WrittenPicture{path, clip.RangeStartUs, sheet.picture.width(), sheet.picture.height()});
    // The sheet stays on disk in this case: with 2 of 12 pictures missing it is written and
    // reported, and the status becomes Missing.
    if (sheet.missing > 0) {
        out.status = VideoStatus::Missing;
        out.reason = std::to_string(sheet.missing) + " of " +
                     std::to_string(sheet.pickTimes.size()) +
                     " picture(s) of the contact sheet could not be taken from the video";
    }
}

void WritePreviews(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                   const CommandLine& cl, VideoOutcome& out) {
    const JobSettings& settings = cl.settings;
    PreviewSettings preview;
    // The fast option wins over the sharpest one when both are set.
    preview.picking = cl.fast       ? PreviewPicking::KeyFrames
                      : cl.sharpest ? PreviewPicking::Sharpest
                                    : PreviewPicking::Exact;
    preview.options = settings.options;
    preview.filter = settings.size.filter;
    if (cl.vttIntervalMs) {
        preview.kind = PreviewKind::WebVtt;
        preview.intervalMs = *cl.vttIntervalMs;
        preview.tileWidthPx = cl.tileWidth > 0 ? cl.tileWidth : kDefaultVttTileWidthPx;
        preview.grid = cl.tileGrid.value_or(kDefaultPreviewGrid);
        preview.sheetFormat = settings.format;
        WriteSeekPreviews(decoder, clip, request, preview, out);
    }
    // After a WebVTT run this goes ahead only if the outcome is still Done, so a failure or stop
    // there is not overwritten by a second run. The same settings object is reused, and the
    // interval and tile width are set anew because their values differ by kind.
    if (cl.bifIntervalMs && (!cl.vttIntervalMs || out.status == VideoStatus::Done)) {
        preview.kind = PreviewKind::Bif;
        preview.intervalMs = *cl.bifIntervalMs;
        preview.tileWidthPx = cl.tileWidth > 0 ? cl.tileWidth : kDefaultBifTileWidthPx;
        WriteSeekPreviews(decoder, clip, request, preview, out);
    }
}

int StatusOf(VideoStatus status) {
    switch (status) {
    case VideoStatus::Done:
        return 0;
    case VideoStatus::Unreadable:
    case VideoStatus::BadRange:
        return 2;
    case VideoStatus::Exists:
        return 3;
    case VideoStatus::Stopped:
        return stoppedStatus();
    case VideoStatus::Missing:
    case VideoStatus::Failed:
        break;
    }
    // Missing and Failed share status 1, so a partly successful video does not exit with 0.
    return 1;
}

} // namespace kv::extract
