// Running the extraction job over many videos, as the headless extractor does: which
// files a list of inputs names, refusing inputs whose pictures would share names, one
// video's whole run (open, range, job) with its outcome, and a small pool that runs
// several videos at once. The picking of pictures is the job's own (extraction_job.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_state.h"
#include "output/extraction_job.h"
#include "output/frame_picking.h"

namespace kv {

// Whether a file name has one of the video types the open dialog's "All Media" lists
// (media/video_types.h), in any case.
bool IsVideoFileName(const std::string& path);

struct InputList {
    std::vector<std::string> videos;
    std::string error; // why the inputs cannot be used; empty when they can
};

// The videos the inputs name: a file stands for itself, a folder for the video files
// directly inside it (sorted by name). A missing input, or a folder without a video, is
// an error.
InputList CollectVideos(const std::vector<std::string>& inputs);

// Pictures are named after the video's base name (its file name without the extension),
// so two videos with the same base name would write over each other's pictures. Returns a
// message naming the first such pair; empty when every base name is distinct.
std::string BaseNameClash(const std::vector<std::string>& videos);

// How many videos run at once by default: one per two cores, at least one.
int DefaultJobCount(unsigned cores);

// The decoder threads each of `jobs` videos running at once gets: the cores shared out,
// at least one.
int DecodeThreadsPerJob(unsigned cores, int jobs);

// Runs runOne(0) ... runOne(count - 1), at most `jobs` at a time on threads of its own; a
// thread takes the next index as soon as it is free. Returns when all have returned.
// runOne must not throw.
void RunEach(size_t count, int jobs, const std::function<void(size_t index)>& runOne);

// What a run does with a picture file that exists already.
enum class ExistingFiles {
    Fail,    // counter names: refuse the video before writing anything; other names: stop
             // the video at the first existing file
    Skip,    // keep the file, leave the picture out
    Replace, // write over it
};

// One video's run.
struct VideoRequest {
    // videoPath and outputFolder name the video and the folder; imagesPerSecond is the rate
    JobSettings settings;
    std::optional<int64_t> startUs, endUs; // the range; the whole video by default
    ExistingFiles existing = ExistingFiles::Fail;
    int decodeThreads = 0;                               // TFFDecoder::DecodeThreads
    DeinterlaceMode deinterlace = DeinterlaceMode::Auto; // TFFDecoder::Deinterlace
    bool exifTime = false; // stamp pictures with the video's creation time + their time
    // The file's stream to take the pictures from (its index as the file numbers its
    // streams); the one a player shows when not set.
    std::optional<int> streamIndex;
    // Frames chosen before the job runs (scene starts, the sharpest near each time): the
    // job then takes exactly those (JobSettings::pickTimesUs).
    std::optional<PickSettings> picking;
    // Called after the video is open and its range set, before the job runs: may change
    // the rate and the settings for this video (a picture selector, for instance).
    std::function<void(const ClipState& clip, VideoRequest& request)> beforeJob;
    // When set, runs instead of the job with the open video, its facts and range, and fills
    // in the outcome's status and reason (the transcoding engine's animated GIF, the
    // contact sheet).
    std::function<void(TFFDecoder& decoder, ClipState& clip, struct VideoOutcome& outcome)>
        runInsteadOfJob;
    // Pass n (1-based) of count is starting (on the running thread).
    std::function<void(int32_t n, int32_t count)> progress;
    // True when the run should stop (checked between pictures).
    std::function<bool()> stopRequested;
};

enum class VideoStatus {
    Done,       // every picture written (or kept on purpose)
    Missing,    // some pictures could not be taken or written
    Unreadable, // not a video the decoder reads
    BadRange,   // the start lies after the end
    Exists,     // a picture file exists (ExistingFiles::Fail)
    Stopped,    // stopRequested() ended it
    Failed,     // the output folder or the animated GIF could not be written
};

struct VideoOutcome {
    VideoStatus status = VideoStatus::Done;
    std::string reason; // what went wrong, for a person; empty when Done
    ClipState clip;     // the video's facts and range
    std::string codecName;
    int streamIndex = -1;           // the file's video stream the pictures came from
    std::vector<std::string> notes; // what the run changed on its own (a range cut short)
    JobResult job;
};

// Opens the video, sets its range, seeks to the start and runs the job. Never throws.
VideoOutcome ExtractVideo(VideoRequest request);

} // namespace kv
