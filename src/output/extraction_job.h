// The extraction job: turns the chosen range of the loaded video into picture files in
// OutputPics. A plain core object driven through JobHost, so the same job runs behind the
// main window and headless (kestrova-extract, tests, benchmarks).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_state.h"
#include "imaging/effects.h"
#include "imaging/resample.h"
#include "media/ff_decoder.h"
#include "output/format_options.h"
#include "output/gif/animated_gif.h"
#include "output/output_naming.h"
#include "output/write_queue.h"

namespace kv {

// Where the job is when it reports to its host.
enum class JobStage {
    Counted,  // the pictures are counted (passCount); no pass has begun
    Pass,     // pass `pass` (1-based) of `passCount` begins
    Handed,   // the pass's picture is taken: with the writer, or about to join the animation
    Decoding, // a picture was decoded on the way to the next wanted time
    Reached,  // a seek landed on the next wanted picture (`picture`, `timeUs`)
    Gif,      // the animated GIF is assembled and written (`gif`)
};

struct JobProgress {
    JobStage stage = JobStage::Pass;
    int32_t pass = 0;      // the pass the job is in, 1-based; 0 before the first
    int32_t passCount = 0; // the pictures the range gives (OutputFrameCount)
    // Reached: the picture the seek landed on at 32 bits when JobSettings::copyReachedPictures
    // asks for it and the decoder has one, else null. Valid during the call only.
    const Picture* picture = nullptr;
    int64_t timeUs = kNoTime; // Reached: that picture's time in the video
    GifProgress gif;          // Gif: what the assembly is doing
};

// What the job needs from whoever runs it. All calls come on the job's thread; the job
// never hands its decoder out.
class JobHost {
public:
    virtual ~JobHost() = default;
    // The job reached a step; a window lets its events run here. Returns whether the job
    // goes on: false stops it at once. No further picture is then taken and the host hears
    // nothing more; the still pictures in hand are written, no animated GIF is, and the job
    // ends as JobEnd::Cancelled.
    virtual bool progress(const JobProgress& p) = 0;
    // A file exists at path: replace it?
    virtual OverwriteReply askOverwrite(const std::string& path) = 0;
};

// How picture files are named: by their number (as the window names them) or by their time
// in the video (PictureTimeText).
enum class PictureNaming { Counter, Time };

struct JobSettings {
    std::string outputFolder; // the output folder; '/' is appended when missing
    std::string videoPath;    // the loaded video's path (names the pictures)
    PictureFormat format = PictureFormat::Jpeg;
    FormatOptions options;
    SizeChoice size;
    Effect effect = Effect::None;
    // Pictures per second: the job counts the range's pictures and steps through it by it.
    double imagesPerSecond = 1.0;
    // Each picture a seek lands on is copied for JobStage::Reached (the window shows it);
    // runs that show nothing spare the copy.
    bool copyReachedPictures = false;

    // The rest is for headless runs; the window leaves it at the defaults.
    PictureNaming naming = PictureNaming::Counter;
    // The video's creation time (microseconds since 1970-01-01 UTC): still pictures get
    // an EXIF DateTimeOriginal of this plus their time.
    std::optional<int64_t> exifClockStartUs;
    // Called once per file written, with its path, time and size: for still pictures on
    // one of the writer's worker threads, one call at a time and in the order the pictures
    // were taken; on the job's thread for the animated GIF.
    std::function<void(const WrittenPicture&)> onWritten;
    // Decides for each picture taken (24 bits, or 32 with Picture::alpha for a transparent
    // video written in a format that keeps it; the video's size, its time in the video)
    // whether it is written; called on the job's thread. A declined picture counts in
    // JobResult::leftOut, and counter names number only the pictures kept. Empty: all are.
    std::function<bool(const Picture&, int64_t timeUs)> keepPicture;
    // Times chosen beforehand (PickFrames): picture k is the first frame at or after
    // (*pickTimesUs)[k] instead of at start + k / imagesPerSecond, and the range gives as
    // many pictures as there are times. The times rise and lie inside the range;
    // imagesPerSecond then only chooses between seeking to each picture (0.3 and below)
    // and decoding forward to it.
    std::optional<std::vector<int64_t>> pickTimesUs;
};

enum class JobEnd {
    NoOutputFolder,    // "Please select output folder!"
    FolderUnavailable, // "Error! current path is disabled!"
    NeedsEncoder,      // animated GIF "Windows 256 Colors": the encoder path runs it
    Finished,          // the closing steps ran (see offerFinishPrompt)
    Cancelled,         // cancelled: no GIF written, no prompt
    GifCancelAnswered, // the animated GIF's overwrite question was answered with Cancel
    Failed,            // an error outside the passes (error holds its text)
};

struct JobResult {
    JobEnd end = JobEnd::Finished;
    std::string outputFolder; // the folder text, '/'-terminated (written back to the field)
    int32_t passesDone = 0;   // passes that ran to their end
    int32_t declinedCount = 0;
    int32_t written = 0;  // picture files (or GIF pictures) written
    int32_t failed = 0;   // pictures that could not be taken or written, or that the
                          // video gave no picture for inside the range
    int32_t leftOut = 0;  // pictures JobSettings::keepPicture declined
    int32_t pastEnd = 0;  // counted times with no picture at or after them inside the range
                          // (after the last picture of a stream that ends where it says)
    std::string lastPath; // the path the last pass built
    bool offerFinishPrompt = false;
    // Failed: the error's text. FolderUnavailable: the system's reason that OutputPics
    // could not be made ("Read-only file system").
    std::string error;
};

// Runs the job from the decoder's current picture (the caller has sought to the range
// start). Uses and updates clip (RangeSeconds, OutputFrameCount, PositionUs,
// PlayPositionUs). Never throws: a failing picture is skipped, a failure outside the
// passes ends the job with JobEnd::Failed.
JobResult RunExtraction(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings,
                        JobHost& host);

} // namespace kv
