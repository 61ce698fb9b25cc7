#include "output/extraction_job.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "clip/clip_facts.h"
#include "clip/picture_clock.h"
#include "clip/seek_forward.h"
#include "media/log.h"
#include "output/formats/picture_writer.h"
#include "output/picture_times.h"
#include "output/write_queue.h"

namespace kv {
namespace {

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// How reaching a wanted time ended.
enum class Reach {
    Reached, // the decoder holds the first picture at or after the time
    Ended,   // the stream ended before any picture at or after it
    Stopped, // the host stopped the job on the way
};

// Moves the decoder to the first picture at or after `wanted` (within `tolerance`): the
// picture in hand when it already is at or after it (a rate above the video's own takes a
// picture again), else by decoding forward, or by a seek at rates of 0.3 pictures per
// second and below. Every picture decoded on the way after the first is reported.
Reach ReachPicture(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings,
                   int64_t wanted, int64_t tolerance, const JobProgress& at, Picture& reached,
                   JobHost& host, bool& goOn) {
    const int64_t atOrAfter = wanted - tolerance;
    if (decoder.FPicture.Ready && CurrentPictureTime(decoder, clip) >= atOrAfter)
        return Reach::Reached;
    JobProgress decoding = at;
    decoding.stage = JobStage::Decoding;
    if (settings.imagesPerSecond <= 0.3) {
        const SeekOutcome outcome = SeekDecodeForward(
            decoder, clip, wanted, [&] { return goOn = host.progress(decoding); });
        if (outcome == SeekOutcome::Interrupted || !goOn) return Reach::Stopped;
        if (!decoder.FPicture.Ready || CurrentPictureTime(decoder, clip) < atOrAfter)
            return Reach::Ended;
        JobProgress landed = at;
        landed.stage = JobStage::Reached;
        landed.timeUs = CurrentPictureTime(decoder, clip);
        if (settings.copyReachedPictures) {
            decoder.setBitmapBitsPixel(32);
            if (decoder.CopyToBitmap(reached)) landed.picture = &reached;
        }
        goOn = host.progress(landed);
        return goOn ? Reach::Reached : Reach::Stopped;
    }
    // Pictures before the wanted time that nothing refers to are not decoded at all.
    const ScopedSkipBefore skipping(decoder, atOrAfter);
    for (bool first = true;; first = false) {
        if (!decoder.Decode(-1)) return Reach::Ended;
        FollowPicture(decoder, clip);
        if (!first && !(goOn = host.progress(decoding))) return Reach::Stopped;
        if (CurrentPictureTime(decoder, clip) >= atOrAfter) return Reach::Reached;
    }
}

} // namespace

JobResult RunExtraction(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings,
                        JobHost& host) {
    JobResult result;
    OverwriteState overwrite;

    // The output folder and OutputPics inside it.
    if (settings.outputFolder.empty()) {
        result.end = JobEnd::NoOutputFolder;
        return result;
    }
    result.outputFolder = settings.outputFolder;
    if (result.outputFolder.back() != '/') result.outputFolder += '/';
    if (std::string reason = CreateOutputPicsDirectory(result.outputFolder); !reason.empty()) {
        result.error = std::move(reason);
        log::warning("cannot create '" + OutputPicsDirectory(result.outputFolder) +
                     "': " + result.error);
        result.end = JobEnd::FolderUnavailable;
        return result;
    }

    // Picture k is the first picture at or after start + k / rate; the range's end counts
    // as inside it, the video's own end does not.
    const PictureClock clock(clip, settings.imagesPerSecond);
    const int64_t tolerance = TimeToleranceUs(clip);
    clip.RangeSeconds = RangeSecondsFor(clip.RangeStartUs, clip.RangeEndUs);
    clip.OutputFrameCount = settings.pickTimesUs
                                ? static_cast<int32_t>(settings.pickTimesUs->size())
                                : PictureCountFor(clip, settings.imagesPerSecond);
    clip.PositionUs = clip.RangeStartUs;
    JobProgress at;
    at.stage = JobStage::Counted;
    at.passCount = clip.OutputFrameCount;
    bool goOn = host.progress(at);

    const bool animated = settings.format == PictureFormat::AnimatedGif;
    std::unique_ptr<AnimatedGifBuilder> gif;
    if (animated && settings.options.gifQuality == GifQuality::Windows256) {
        result.end = JobEnd::NeedsEncoder;
        return result;
    }

    const PictureSize videoSize{clip.VideoWidth, clip.VideoHeight};
    // Still pictures are finished and written on a worker while the next one is decoded.
    std::optional<PictureWriteQueue> writer;
    if (!animated)
        writer.emplace(PictureFinish{settings.size, videoSize, settings.effect, settings.format,
                                     settings.options, settings.exifClockStartUs,
                                     settings.onWritten});
    // A video with transparency is taken at 32 bits with its alpha when the file keeps it.
    const int takeBits = decoder.HasAlpha() && !animated &&
                                 pictureFormatKeepsAlpha(settings.format, settings.options)
                             ? 32
                             : 24;
    // keepPicture looks at every picture in BGR.
    const bool planesToWriter = writer && writer->takesJpegPlanes() && !settings.keepPicture;
    int32_t& pass = result.passIndex;
    int32_t kept = 0; // pictures keepPicture let through (numbers the files when it is set)
    int32_t gifWidth = 0, gifHeight = 0;
    Picture reached; // the picture a seek landed on, for hosts that show it
    for (pass = 0; goOn && pass < clip.OutputFrameCount; ++pass) {
        at.stage = JobStage::Pass;
        at.pass = pass + 1;
        if (!(goOn = host.progress(at))) break;
        JobProgress handed = at;
        handed.stage = JobStage::Handed;

        if (writer) {
            // A folder that refuses files refuses every one: the job ends at the first, with
            // one message, instead of decoding the whole range for nothing.
            if (std::string refusal = writer->folderRefusal(); !refusal.empty()) {
                result.failed += clip.OutputFrameCount - pass;
                result.error = std::move(refusal);
                break;
            }
        }
        clip.PositionUs =
            settings.pickTimesUs ? (*settings.pickTimesUs)[pass] : clock.wantedUs(pass);
        Reach reach = Reach::Ended;
        try {
            reach = ReachPicture(decoder, clip, settings, clip.PositionUs, tolerance, at, reached,
                                 host, goOn);
        } catch (const std::exception& e) {
            log::warning(std::string("advancing failed: ") + e.what());
        }
        if (reach == Reach::Stopped || !goOn) break;
        const int32_t rest = clip.OutputFrameCount - pass;
        if (reach == Reach::Ended) {
            // No picture at or after this time. Past the last picture of a stream that ends
            // where it says, there is none to take; a stream that ends early (a file cut
            // short, damaged data) misses them. Either way none is made up.
            const bool hasLast = decoder.FPicture.Ready;
            const int64_t last = hasLast ? CurrentPictureTime(decoder, clip) : kNoTime;
            const bool endedWhereItSays =
                hasLast && last + FrameStepUs(clip) * 3 / 2 >= clip.DurationUs;
            if (endedWhereItSays) {
                result.pastEnd += rest;
            } else {
                result.failed += rest;
                log::warning(std::to_string(rest) + " pictures not taken: the video gave no " +
                             "picture for them inside the range");
            }
            break;
        }
        if (CurrentPictureTime(decoder, clip) > clip.RangeEndUs + FrameStepUs(clip) + tolerance) {
            // The first picture at or after a time inside the range lies a gap after its end
            // (a pause in a variable-rate video): the range holds none for these times.
            result.pastEnd += rest;
            break;
        }

        bool endLoop = false;
        try {
            const int64_t pictureTimeUs = CurrentPictureTime(decoder, clip);
            const std::string target =
                settings.naming == PictureNaming::Time
                    ? BuildOutputNameAtTime(result.outputFolder, settings.videoPath, pictureTimeUs,
                                            settings.format)
                    : BuildOutputName(result.outputFolder, settings.videoPath,
                                      settings.keepPicture ? kept : pass, clip.OutputFrameCount,
                                      settings.format);
            result.lastPath = target;
            const OverwriteDecision decision =
                ConfirmOverwrite(target, settings.format, overwrite,
                                 [&](const std::string& p) { return host.askOverwrite(p); });
            if (decision == OverwriteDecision::EndLoop) break;
            // A JPEG that finishing leaves as it is takes the decoder's planes as they are:
            // no BGR picture in between.
            YccPicture planes;
            if (decision == OverwriteDecision::Write && planesToWriter &&
                decoder.ShareYccPicture(planes)) {
                ++kept;
                writer->submitPlanes(std::move(planes), target, pass, pictureTimeUs);
                goOn = host.progress(handed);
            } else if (decision == OverwriteDecision::Write) {
                // Take the picture (24 bits, or 32 with alpha), size it, apply the effect,
                // write it.
                Picture picture = writer ? writer->takeSpare() : Picture();
                decoder.setBitmapBitsPixel(takeBits);
                const bool taken = decoder.CopyToBitmap(picture);
                decoder.setBitmapBitsPixel(32);
                if (!taken) {
                    ++result.failed;
                    log::warning("picture " + std::to_string(pass) +
                                 " skipped: no picture to take (" + decoder.LastErrMsg() + ")");
                } else if (settings.keepPicture && !settings.keepPicture(picture, pictureTimeUs)) {
                    ++result.leftOut;
                } else if (writer) {
                    ++kept;
                    writer->submit(std::move(picture), target, pass, pictureTimeUs);
                    goOn = host.progress(handed);
                } else {
                    ++kept;
                    ResampleToOutput(picture, settings.size, videoSize);
                    ApplyEffect(picture, settings.effect, EffectVariant::Picture);
                    // The picture in hand still joins the animation when this stops the job.
                    goOn = host.progress(handed);
                    if (!gif) {
                        gifWidth = picture.width();
                        gifHeight = picture.height();
                        gif = std::make_unique<AnimatedGifBuilder>(settings.options, gifWidth,
                                                                   gifHeight);
                    }
                    if (!gif->addPicture(picture))
                        endLoop = true; // the collecting strip is full
                    else
                        ++result.written;
                }
            }
        } catch (const std::exception& e) {
            // This picture is skipped; the job goes on with the next one.
            ++result.failed;
            log::warning(std::string("picture ") + std::to_string(pass) + " skipped: " + e.what());
        }
        if (endLoop || !goOn) break;
    }
    if (writer) {
        // After a cancel only the picture being written is finished.
        if (!goOn) writer->dropWaiting();
        writer->drain();
        result.written += writer->written();
        result.failed += writer->failed();
        if (result.error.empty()) result.error = writer->folderRefusal();
    }
    result.declinedCount = overwrite.DeclinedCount;

    if (!goOn) {
        result.end = JobEnd::Cancelled;
        return result;
    }
    const JobClosing closing =
        DecideJobClosing(settings.format, result.lastPath, result.passIndex, overwrite);
    if (animated && closing.writeAnimatedGif && result.written == 0 && result.failed > 0) {
        // Not one picture reached the animation: there is no file to speak of as finished.
        result.end = JobEnd::Failed;
        result.error = "No picture could be taken for the animated GIF; nothing was written.";
        return result;
    }
    if (closing.writeAnimatedGif && gif && lowerExtension(result.lastPath) == ".gif") {
        try {
            at.stage = JobStage::Gif;
            const GifWriteResult written = gif->write(result.lastPath, [&](const GifProgress& p) {
                at.gif = p;
                return goOn = host.progress(at);
            });
            if (written == GifWriteResult::Cancelled || !goOn) {
                result.end = JobEnd::Cancelled;
                return result;
            }
            if (written == GifWriteResult::Written && settings.onWritten)
                settings.onWritten(
                    WrittenPicture{result.lastPath, clip.RangeStartUs, gifWidth, gifHeight});
        } catch (const std::exception& e) {
            result.end = JobEnd::Failed;
            result.error = e.what();
            return result;
        }
    }
    if (animated && overwrite.CancelAnswered && lowerExtension(result.lastPath) == ".gif") {
        result.end = JobEnd::GifCancelAnswered;
        return result;
    }
    result.offerFinishPrompt = closing.offerFinishPrompt;
    result.end = JobEnd::Finished;
    return result;
}

} // namespace kv
