/*
 * Turns a list of input paths into videos and runs the extraction job on one video at a time,
 * giving back an outcome in place of an exception. Folders are expanded and base names compared
 * before a run, and a small pool hands out indices so that several videos can run side by side. A
 * single run goes in a fixed order: open, choose the stream, read the facts, settle the range, let
 * the caller adjust the request, pick frames, look for existing files, seek, run the job, judge
 * its counts. A host object carries the request's stop, progress and overwrite answers into the
 * job and remembers whether an existing file was met.
 */
#include "output/batch_run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <thread>

#include "clip/clip_facts.h"
#include "clip/picture_clock.h"
#include "clip/seek_forward.h"
#include "media/video_types.h"
#include "output/picture_times.h"

namespace kv {
namespace fs = std::filesystem;
namespace {

// The job's host for one video of a batch: answers from the request, never waits.
class BatchHost : public JobHost {
public:
    // The host keeps a reference, not a copy, so the request must outlive it and later changes to
    // the request show through.
    BatchHost(const VideoRequest& request) : m_request(request) {}
    // False tells the job to stop. Pass stages go on to the request's own callback; other stages
    // are used just for the stop check.
    bool progress(const JobProgress& p) override {
        if (stopRequested()) return false;
        if (p.stage == JobStage::Pass && m_request.progress)
            m_request.progress(p.pass, p.passCount);
        return true;
    }
    // Answers at once from the request's policy. Fail answers Cancelled and also sets
    // m_metExisting, because the job's result alone would not say that an existing file was the
    // cause.
    OverwriteReply askOverwrite(const std::string&) override {
        OverwriteReply reply;
        switch (m_request.existing) {
        case ExistingFiles::Replace:
            reply.Yes = reply.YesToAll = true;
            break;
        case ExistingFiles::Fail:
            reply.Cancelled = true;
            m_metExisting = true;
            break;
        case ExistingFiles::Skip:
            break; // No
        }
        return reply;
    }
    // An empty std::function throws when called, so a request without a stop callback counts as
    // not stopped.
    bool stopRequested() const { return m_request.stopRequested && m_request.stopRequested(); }
    bool metExisting() const { return m_metExisting; }

private:
    const VideoRequest& m_request;
    bool m_metExisting = false;
};

} // namespace

// The folders are cut off first, so a dot in a folder's name is not taken for the start of an
// extension.
bool IsVideoFileName(const std::string& path) {
    return HasVideoExtension(fs::path(path).filename().string());
}

InputList CollectVideos(const std::vector<std::string>& inputs) {
    InputList list;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            // The folder's videos are gathered apart, so the sort below orders them among
            // themselves and the order of the inputs is kept.
            std::vector<std::string> found;
            for (fs::directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && IsVideoFileName(it->path().string()))
                    found.push_back(it->path().string());
            if (found.empty()) {
                list.error = "no video file in the folder '" + input + "'";
                return list;
            }
            // Directory iteration has no defined order; sorting makes runs repeatable.
            std::sort(found.begin(), found.end());
            list.videos.insert(list.videos.end(), found.begin(), found.end());
        } else if (fs::exists(input, ec)) {
            // A file named directly is taken whatever its extension; the decoder decides later
            // whether it is a video.
            list.videos.push_back(input);
        } else {
            list.error = "no such file or folder '" + input + "'";
            return list;
        }
    }
    return list;
}

// Folders and extensions are dropped before comparing: "a/clip.mp4" and "b/clip.mkv" both give
// "clip" and clash. The same path listed twice clashes too.
std::string BaseNameClash(const std::vector<std::string>& videos) {
    std::map<std::string, std::string> byBase;
    for (const std::string& video : videos) {
        std::string base = fs::path(video).filename().string();
        const size_t dot = base.find_last_of('.');
        if (dot != std::string::npos) base.erase(dot);
        // emplace leaves an existing entry alone, so it->second is still the earlier video of the
        // pair.
        const auto [it, added] = byBase.emplace(base, video);
        if (!added)
            return "'" + it->second + "' and '" + video + "' would both name their pictures '" +
                   base + "...': give them different names or extract them in separate runs";
    }
    return {};
}

// 8 cores give 4 jobs; 1 core, or 0 when the count is unknown, gives 1.
int DefaultJobCount(unsigned cores) {
    return std::max(1, static_cast<int>(cores / 2));
}

// The division rounds down, so 8 cores over 3 jobs give 2 threads each. A job count below 1 is
// read as 1, which keeps the divisor from being zero.
int DecodeThreadsPerJob(unsigned cores, int jobs) {
    return std::max(1, static_cast<int>(cores) / std::max(1, jobs));
}

void RunEach(size_t count, int jobs, const std::function<void(size_t)>& runOne) {
    // The shared counter is the whole schedule: next++ is atomic, so no two threads get the same
    // index, and a thread leaves once its index reaches count.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            runOne(i);
    };
    // No more threads than items: 3 videos with 8 jobs use 3 threads. A count of 0 starts none,
    // and the call to worker below returns at once.
    const size_t threads = std::min<size_t>(count, static_cast<size_t>(std::max(1, jobs)));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker(); // this thread is one of them
    // The workers hold references to next, count and runOne, so they must be joined before this
    // function returns.
    for (std::thread& t : pool)
        t.join();
}

VideoOutcome ExtractVideo(VideoRequest request) {
    VideoOutcome out;
    const std::string& video = request.settings.videoPath;
    try {
        TFFDecoder decoder;
        decoder.DecodeThreads = request.decodeThreads;
        decoder.Deinterlace = request.deinterlace;
        if (!decoder.LoadFile(video)) {
            out.status = VideoStatus::Unreadable;
            out.reason = "cannot read it as a video";
            return out;
        }
        // A sound file with a cover picture has no video: the picture is no stream of it.
        if (decoder.FirstVideoStreamIndex() < 0) {
            out.status = VideoStatus::Unreadable;
            out.reason = "no video in it";
            return out;
        }
        // The stream is chosen before the facts, codec name and index are read below, so that
        // these follow the choice.
        if (request.streamIndex && !decoder.SelectVideoStream(*request.streamIndex)) {
            out.status = VideoStatus::Unreadable;
            out.reason = "stream " + std::to_string(*request.streamIndex) + " is no video stream";
            return out;
        }
        ClipState& clip = out.clip;
        // Caught here and not by the outer handler, so that missing facts are reported as
        // Unreadable and not as Failed.
        try {
            FillClipFacts(decoder, clip);
        } catch (const std::exception&) {
            out.status = VideoStatus::Unreadable;
            out.reason = "cannot read it as a video (no duration)";
            return out;
        }
        out.codecName = decoder.FirstVideoStreamInfo().CodecName;
        out.streamIndex = decoder.FirstVideoStreamIndex();
        if (request.startUs) clip.RangeStartUs = *request.startUs;
        if (request.endUs) clip.RangeEndUs = *request.endUs;
        // An end past the video's length is cut to it, and the run says so. Where time
        // stamps may start again inside the file (joined transport streams), the pictures
        // after such a jump follow on past the stated length: the end stays as given.
        if (clip.RangeEndUs > clip.DurationUs && decoder.HasTimeJumps()) {
            // The stated length may end at the first jump: the pictures say where it ends.
            clip.DurationUs = clip.RangeEndUs;
        } else if (clip.RangeEndUs > clip.DurationUs) {
            // The note is given just for an end the request asked for: an end of 90 s in a 60 s
            // video becomes 60 s with a note.
            if (request.endUs) out.notes.push_back("the end is past the video's length; cut to it");
            clip.RangeEndUs = clip.DurationUs;
        }
        // Tested after the cut, so a range of 70 to 90 s in a 60 s video ends here as 70 > 60. A
        // start equal to the end passes.
        if (clip.RangeStartUs > clip.RangeEndUs) {
            out.status = VideoStatus::BadRange;
            out.reason = "the start lies after the end of the video";
            return out;
        }
        if (request.exifTime)
            request.settings.exifClockStartUs =
                ParseCreationTime(decoder.ContainerTag("creation_time"));
        // Comes before the host, the picking and the name check, so those see whatever the
        // callback changes in the request.
        if (request.beforeJob) request.beforeJob(clip, request);
        if (request.runInsteadOfJob) {
            request.runInsteadOfJob(decoder, clip, out);
            return out;
        }

        BatchHost host(request);
        // The chosen times replace even spacing, and the rate is then set to their average
        // density: 30 pictures over 60 s give 0.5 per second. The floors of 1e-6 keep an empty
        // range from dividing by zero and an empty pick from giving a rate of zero.
        if (request.picking) {
            PickResult picked =
                PickFrames(decoder, clip, *request.picking, [&] { return !host.stopRequested(); });
            if (picked.stopped || host.stopRequested()) {
                out.status = VideoStatus::Stopped;
                out.reason = "stopped";
                return out;
            }
            // The job seeks to pictures that lie far apart and decodes forward to near ones.
            const double seconds =
                std::max(1e-6, RangeSecondsFor(clip.RangeStartUs, clip.RangeEndUs));
            request.settings.imagesPerSecond =
                std::max(1e-6, static_cast<double>(picked.timesUs.size()) / seconds);
            // Moved last, since the rate above still needs the number of times.
            request.settings.pickTimesUs = std::move(picked.timesUs);
        }

        const JobSettings& settings = request.settings;
        // Counter names are known up front: with ExistingFiles::Fail nothing is written
        // when any of them exists.
        if (request.existing == ExistingFiles::Fail && settings.naming == PictureNaming::Counter &&
            !settings.keepPicture) {
            // The count goes into BuildOutputName along with the index, so it must be the number
            // of pictures the job will really take, or the names tested here would not be the
            // job's.
            const int32_t count = settings.pickTimesUs
                                      ? static_cast<int32_t>(settings.pickTimesUs->size())
                                      : PictureCountFor(clip, settings.imagesPerSecond);
            for (int32_t k = 0; k < count; ++k) {
                const std::string name =
                    BuildOutputName(settings.outputFolder, video, k, count, settings.format);
                std::error_code ec;
                if (fs::exists(name, ec)) {
                    out.status = VideoStatus::Exists;
                    out.reason = "'" + name + "' exists (see --overwrite)";
                    return out;
                }
                // An animated GIF is one file for all pictures, so the first name is enough.
                if (settings.format == PictureFormat::AnimatedGif) break;
            }
        }

        SeekDecodeForward(decoder, clip, clip.RangeStartUs, [&] { return !host.stopRequested(); });
        out.job = RunExtraction(decoder, clip, settings, host);
        const JobResult& r = out.job;
        // Tested before the other ends, so a run that was asked to stop reports Stopped even if
        // the job also failed.
        if (host.stopRequested() || r.end == JobEnd::Cancelled) {
            out.status = VideoStatus::Stopped;
            out.reason = "stopped";
            return out;
        }
        switch (r.end) {
        case JobEnd::FolderUnavailable:
            out.status = VideoStatus::Failed;
            out.reason = "cannot create '" + r.outputFolder + "OutputPics/'" +
                         (r.error.empty() ? std::string() : ": " + r.error);
            return out;
        case JobEnd::Failed:
        case JobEnd::NeedsEncoder:
        case JobEnd::NoOutputFolder:
            out.status = VideoStatus::Failed;
            out.reason = r.error.empty() ? "the job could not run" : r.error;
            return out;
        default:
            break;
        }
        if (host.metExisting()) {
            out.status = VideoStatus::Exists;
            out.reason = "'" + r.lastPath + "' exists (see --overwrite)";
            return out;
        }
        // Every pass must end in a written picture, a file kept on purpose or a picture
        // the selector left out.
        const int64_t expected = std::max<int64_t>(clip.OutputFrameCount, 0);
        // With 100 expected, 90 written, 3 declined, 4 left out and 1 past the end, 2 are missing.
        // The larger of that and r.failed is taken, so a failure the job counted itself is
        // reported even where the sum comes out at zero.
        const int64_t missing = std::max<int64_t>(
            r.failed,
            expected - r.written - static_cast<int64_t>(r.declinedCount) - r.leftOut - r.pastEnd);
        if (missing > 0 && !r.error.empty()) {
            // The folder refused the files: that is the one thing to say.
            out.status = VideoStatus::Missing;
            out.reason = r.error;
        } else if (missing > 0) {
            out.status = VideoStatus::Missing;
            out.reason = std::to_string(missing) + " of " + std::to_string(expected) +
                         " picture(s) could not be taken from the video or written " +
                         "(KESTROVA_LOG=info tells why)";
        }
        // No branch above set a status, so it is still the initial Done.
        return out;
    } catch (const std::exception& e) {
        // Turns what the decoder, the job or a callback throws into an outcome, so one bad video
        // does not end a worker thread of RunEach and with it the program.
        out.status = VideoStatus::Failed;
        out.reason = e.what();
        return out;
    }
}

} // namespace kv
