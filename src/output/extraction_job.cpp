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
// second and below (unless a seek would decode from the start of the stream anyway).
// Every picture decoded on the way after the first is reported.
Reach ReachPicture(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings,
                   int64_t wanted, int64_t tolerance, const JobProgress& at, Picture& reached,
                   JobHost& host, bool& goOn) {
    const int64_t atOrAfter = wanted - tolerance;
    if (decoder.FPicture.Ready && CurrentPictureTime(decoder, clip) >= atOrAfter)
        return Reach::Reached;
    JobProgress decoding = at;
    decoding.stage = JobStage::Decoding;
    if (settings.imagesPerSecond <= 0.3 && !decoder.TimesCounted()) {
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

// One run of the job, step by step: prepare() makes the folder and counts the pictures,
// advance() brings the decoder to the next pass's picture, take() names, takes and hands
// that picture on, finish() writes what is left and decides how the job ends. Each step
// returns false when the passes end there.
class ExtractionRun {
public:
    ExtractionRun(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings, JobHost& host)
        : m_decoder(decoder), m_clip(clip), m_settings(settings), m_host(host),
          m_animated(settings.format == PictureFormat::AnimatedGif) {}

    // False when the job ends before its first pass (its result says why).
    bool prepare();
    int32_t passCount() const { return m_clip.OutputFrameCount; }
    bool goingOn() const { return m_goOn; }
    bool advance(int32_t pass);
    bool take(int32_t pass);
    // The pass ran to its end.
    void passDone() { ++m_result.passesDone; }
    // The job's result; for a job whose passes ran, the closing steps first.
    JobResult finish();
    JobResult result() const { return m_result; }

private:
    // Past the last wanted picture of the range: the passes from `pass` on get none.
    void countMissing(int32_t pass, bool ended);
    // The picture at the decoder, taken at full size, finished and handed on as still
    // picture or animation frame. False when the passes end.
    bool takeDecoded(int32_t pass, const std::string& target, int64_t pictureTimeUs);
    bool finishAnimation();

    TFFDecoder& m_decoder;
    ClipState& m_clip;
    const JobSettings& m_settings;
    JobHost& m_host;
    const bool m_animated;
    JobResult m_result;
    OverwriteState m_overwrite;
    std::optional<PictureClock> m_clock;
    int64_t m_tolerance = 0;
    PictureSize m_videoSize;
    JobProgress m_at;
    bool m_goOn = true;
    // Still pictures are finished and written on a worker while the next one is decoded.
    std::optional<PictureWriteQueue> m_writer;
    std::unique_ptr<AnimatedGifBuilder> m_gif;
    int m_takeBits = 24;
    bool m_planesToWriter = false;
    int32_t m_kept = 0; // pictures keepPicture let through (numbers the files when it is set)
    int32_t m_gifWidth = 0, m_gifHeight = 0;
    Picture m_reached; // the picture a seek landed on, for hosts that show it
};

bool ExtractionRun::prepare() {
    // The output folder and OutputPics inside it.
    if (m_settings.outputFolder.empty()) {
        m_result.end = JobEnd::NoOutputFolder;
        return false;
    }
    m_result.outputFolder = m_settings.outputFolder;
    if (m_result.outputFolder.back() != '/') m_result.outputFolder += '/';
    if (std::string reason = CreateOutputPicsDirectory(m_result.outputFolder); !reason.empty()) {
        m_result.error = std::move(reason);
        log::warning("cannot create '" + OutputPicsDirectory(m_result.outputFolder) +
                     "': " + m_result.error);
        m_result.end = JobEnd::FolderUnavailable;
        return false;
    }

    // Picture k is the first picture at or after start + k / rate; the range's end counts
    // as inside it, the video's own end does not.
    m_clock.emplace(m_clip, m_settings.imagesPerSecond);
    m_tolerance = TimeToleranceUs(m_clip);
    m_clip.RangeSeconds = RangeSecondsFor(m_clip.RangeStartUs, m_clip.RangeEndUs);
    m_clip.OutputFrameCount = m_settings.pickTimesUs
                                  ? static_cast<int32_t>(m_settings.pickTimesUs->size())
                                  : PictureCountFor(m_clip, m_settings.imagesPerSecond);
    m_clip.PositionUs = m_clip.RangeStartUs;
    m_at.stage = JobStage::Counted;
    m_at.passCount = m_clip.OutputFrameCount;
    m_goOn = m_host.progress(m_at);

    if (m_animated && m_settings.options.gifQuality == GifQuality::Windows256) {
        m_result.end = JobEnd::NeedsEncoder;
        return false;
    }

    m_videoSize = {m_clip.VideoWidth, m_clip.VideoHeight};
    if (!m_animated)
        m_writer.emplace(PictureFinish{m_settings.size, m_videoSize, m_settings.effect,
                                       m_settings.format, m_settings.options,
                                       m_settings.exifClockStartUs, m_settings.onWritten});
    // A video with transparency is taken at 32 bits with its alpha when the file keeps it.
    m_takeBits = m_decoder.HasAlpha() && !m_animated &&
                         pictureFormatKeepsAlpha(m_settings.format, m_settings.options)
                     ? 32
                     : 24;
    // keepPicture looks at every picture in BGR.
    m_planesToWriter = m_writer && m_writer->takesJpegPlanes() && !m_settings.keepPicture;
    return true;
}

bool ExtractionRun::advance(int32_t pass) {
    m_at.stage = JobStage::Pass;
    m_at.pass = pass + 1;
    if (!(m_goOn = m_host.progress(m_at))) return false;
    if (m_writer) {
        // A folder that refuses files refuses every one: the job ends at the first, with
        // one message, instead of decoding the whole range for nothing.
        if (std::string refusal = m_writer->folderRefusal(); !refusal.empty()) {
            m_result.failed += m_clip.OutputFrameCount - pass;
            m_result.error = std::move(refusal);
            return false;
        }
    }
    m_clip.PositionUs =
        m_settings.pickTimesUs ? (*m_settings.pickTimesUs)[pass] : m_clock->wantedUs(pass);
    Reach reach = Reach::Ended;
    try {
        reach = ReachPicture(m_decoder, m_clip, m_settings, m_clip.PositionUs, m_tolerance, m_at,
                             m_reached, m_host, m_goOn);
    } catch (const std::exception& e) {
        log::warning(std::string("advancing failed: ") + e.what());
    }
    if (reach == Reach::Stopped || !m_goOn) return false;
    if (reach == Reach::Ended) {
        countMissing(pass, true);
        return false;
    }
    if (CurrentPictureTime(m_decoder, m_clip) >
        m_clip.RangeEndUs + FrameStepUs(m_clip) + m_tolerance) {
        // The first picture at or after a time inside the range lies a gap after its end
        // (a pause in a variable-rate video): the range holds none for these times.
        countMissing(pass, false);
        return false;
    }
    return true;
}

void ExtractionRun::countMissing(int32_t pass, bool ended) {
    const int32_t rest = m_clip.OutputFrameCount - pass;
    if (!ended) {
        m_result.pastEnd += rest;
        return;
    }
    // No picture at or after this time. Past the last picture of a stream that ends where
    // it says, there is none to take; a stream that ends early (a file cut short, damaged
    // data) misses them. Either way none is made up.
    const bool hasLast = m_decoder.FPicture.Ready;
    const int64_t last = hasLast ? CurrentPictureTime(m_decoder, m_clip) : kNoTime;
    const bool endedWhereItSays =
        hasLast && last + FrameStepUs(m_clip) * 3 / 2 >= m_clip.DurationUs;
    if (endedWhereItSays) {
        m_result.pastEnd += rest;
    } else {
        m_result.failed += rest;
        log::warning(std::to_string(rest) + " pictures not taken: the video gave no " +
                     "picture for them inside the range");
    }
}

bool ExtractionRun::take(int32_t pass) {
    try {
        const int64_t pictureTimeUs = CurrentPictureTime(m_decoder, m_clip);
        const std::string target =
            m_settings.naming == PictureNaming::Time
                ? BuildOutputNameAtTime(m_result.outputFolder, m_settings.videoPath, pictureTimeUs,
                                        m_settings.format)
                : BuildOutputName(m_result.outputFolder, m_settings.videoPath,
                                  m_settings.keepPicture ? m_kept : pass, m_clip.OutputFrameCount,
                                  m_settings.format);
        m_result.lastPath = target;
        const OverwriteDecision decision =
            ConfirmOverwrite(target, m_settings.format, m_overwrite,
                             [&](const std::string& p) { return m_host.askOverwrite(p); });
        if (decision == OverwriteDecision::EndLoop) return false;
        if (decision != OverwriteDecision::Write) return m_goOn;
        // A JPEG that finishing leaves as it is takes the decoder's planes as they are: no
        // BGR picture in between.
        YccPicture planes;
        if (m_planesToWriter && m_decoder.ShareYccPicture(planes)) {
            ++m_kept;
            m_writer->submitPlanes(std::move(planes), target, pass, pictureTimeUs);
            JobProgress handed = m_at;
            handed.stage = JobStage::Handed;
            return m_goOn = m_host.progress(handed);
        }
        return takeDecoded(pass, target, pictureTimeUs);
    } catch (const std::exception& e) {
        // This picture is skipped; the job goes on with the next one.
        ++m_result.failed;
        log::warning(std::string("picture ") + std::to_string(pass) + " skipped: " + e.what());
        return m_goOn;
    }
}

bool ExtractionRun::takeDecoded(int32_t pass, const std::string& target, int64_t pictureTimeUs) {
    JobProgress handed = m_at;
    handed.stage = JobStage::Handed;
    // Take the picture (24 bits, or 32 with alpha), size it, apply the effect, write it.
    Picture picture = m_writer ? m_writer->takeSpare() : Picture();
    m_decoder.setBitmapBitsPixel(m_takeBits);
    const bool taken = m_decoder.CopyToBitmap(picture);
    m_decoder.setBitmapBitsPixel(32);
    if (!taken) {
        ++m_result.failed;
        log::warning("picture " + std::to_string(pass) + " skipped: no picture to take (" +
                     m_decoder.LastErrMsg() + ")");
        return m_goOn;
    }
    if (m_settings.keepPicture && !m_settings.keepPicture(picture, pictureTimeUs)) {
        ++m_result.leftOut;
        return m_goOn;
    }
    ++m_kept;
    if (m_writer) {
        m_writer->submit(std::move(picture), target, pass, pictureTimeUs);
        return m_goOn = m_host.progress(handed);
    }
    ResampleToOutput(picture, m_settings.size, m_videoSize);
    ApplyEffect(picture, m_settings.effect, EffectVariant::Picture);
    // The picture in hand still joins the animation when this stops the job.
    m_goOn = m_host.progress(handed);
    if (!m_gif) {
        m_gifWidth = picture.width();
        m_gifHeight = picture.height();
        m_gif = std::make_unique<AnimatedGifBuilder>(m_settings.options, m_gifWidth, m_gifHeight);
    }
    if (!m_gif->addPicture(picture)) return false; // the collecting strip is full
    ++m_result.written;
    return m_goOn;
}

JobResult ExtractionRun::finish() {
    if (m_writer) {
        // After a cancel only the picture being written is finished.
        if (!m_goOn) m_writer->dropWaiting();
        m_writer->drain();
        m_result.written += m_writer->written();
        m_result.failed += m_writer->failed();
        if (m_result.error.empty()) m_result.error = m_writer->folderRefusal();
    }
    m_result.declinedCount = m_overwrite.DeclinedCount;
    if (!m_goOn) {
        m_result.end = JobEnd::Cancelled;
        return m_result;
    }
    if (!finishAnimation()) return m_result;
    m_result.end = JobEnd::Finished;
    return m_result;
}

// The closing steps: the animated GIF written, the finish prompt decided. False when they
// end the job otherwise than as finished (the result says how).
bool ExtractionRun::finishAnimation() {
    const JobClosing closing =
        DecideJobClosing(m_settings.format, m_result.lastPath, m_result.passesDone, m_overwrite);
    if (m_animated && closing.writeAnimatedGif && m_result.written == 0 && m_result.failed > 0) {
        // Not one picture reached the animation: there is no file to speak of as finished.
        m_result.end = JobEnd::Failed;
        m_result.error = "No picture could be taken for the animated GIF; nothing was written.";
        return false;
    }
    const bool gifTarget = lowerExtension(m_result.lastPath) == ".gif";
    if (closing.writeAnimatedGif && m_gif && gifTarget) {
        try {
            m_at.stage = JobStage::Gif;
            const GifWriteResult written =
                m_gif->write(m_result.lastPath, [&](const GifProgress& p) {
                    m_at.gif = p;
                    return m_goOn = m_host.progress(m_at);
                });
            if (written == GifWriteResult::Cancelled || !m_goOn) {
                m_result.end = JobEnd::Cancelled;
                return false;
            }
            if (written == GifWriteResult::Written && m_settings.onWritten)
                m_settings.onWritten(WrittenPicture{m_result.lastPath, m_clip.RangeStartUs,
                                                    m_gifWidth, m_gifHeight});
        } catch (const std::exception& e) {
            m_result.end = JobEnd::Failed;
            m_result.error = e.what();
            return false;
        }
    }
    if (m_animated && m_overwrite.CancelAnswered && gifTarget) {
        m_result.end = JobEnd::GifCancelAnswered;
        return false;
    }
    m_result.offerFinishPrompt = closing.offerFinishPrompt;
    return true;
}

} // namespace

JobResult RunExtraction(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings,
                        JobHost& host) {
    ExtractionRun run(decoder, clip, settings, host);
    if (!run.prepare()) return run.result();
    for (int32_t pass = 0; run.goingOn() && pass < run.passCount(); ++pass) {
        if (!run.advance(pass) || !run.take(pass)) break;
        run.passDone();
    }
    return run.finish();
}

} // namespace kv
