// The extraction job: turns the chosen range of the loaded video into picture files in
// OutputPics. A plain core object driven through JobHost, so the same job runs behind the
// main window and headless (kestrova-extract, tests, benchmarks).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clip/clip_state.h"
#include "imaging/effects.h"
#include "imaging/resample.h"
#include "media/ff_decoder.h"
#include "output/animated_gif.h"
#include "output/format_options.h"
#include "output/output_naming.h"
#include "output/write_queue.h"

namespace kv {

// What the job needs from whoever runs it. All calls come on the job's thread.
class JobHost {
public:
    virtual ~JobHost() = default;
    // Pass number n (1-based) of outputFrameCount is starting.
    virtual void progress(int32_t n, int32_t outputFrameCount) = 0;
    // A file exists at path: replace it?
    virtual OverwriteReply askOverwrite(const std::string& path) = 0;
    // Let pending events run once (the UI repaints, the cancel button responds).
    virtual void letEventsRun() {}
    // Let events run for ms milliseconds (at least once).
    virtual void delay(int /*ms*/) {}
    // The user asked the job to stop.
    virtual bool cancelRequested() { return false; }
    // The images-per-second value, read anew at each use; 1.0 when its text does not parse.
    virtual double imagesPerSecond() = 0;
    // Seeks to t and decodes forward to the first picture at or after it (the UI also
    // shows it). The default does it without showing anything.
    virtual void seekTo(TFFDecoder& decoder, ClipState& clip, int64_t t);
    // Progress of assembling and writing the animated GIF; false cancels it.
    virtual bool gifProgress(const GifProgress&) { return true; }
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

    // The rest is for headless runs; the window leaves it at the defaults.
    PictureNaming naming = PictureNaming::Counter;
    // The video's creation time (microseconds since 1970-01-01 UTC): still pictures get
    // an EXIF DateTimeOriginal of this plus their time.
    std::optional<int64_t> exifClockStartUs;
    // Called once per file written, with its path, time and size: on the writer's worker
    // thread for still pictures, on the job's thread for the animated GIF.
    std::function<void(const WrittenPicture&)> onWritten;
    // Decides for each picture taken (24 bits, the video's size, its time in the video)
    // whether it is written; called on the job's thread. A declined picture counts in
    // JobResult::leftOut, and counter names number only the pictures kept. Empty: all are.
    std::function<bool(const Picture&, int64_t timeUs)> keepPicture;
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
    int32_t passIndex = 0;    // passes that ran to their end
    int32_t declinedCount = 0;
    int32_t written = 0;  // picture files (or GIF pictures) written
    int32_t failed = 0;   // pictures that could not be taken or written, or that the
                          // video gave no picture for inside the range
    int32_t leftOut = 0;  // pictures JobSettings::keepPicture declined
    std::string lastPath; // the path the last pass built
    bool offerFinishPrompt = false;
    std::string error;
};

// Runs the job from the decoder's current picture (the caller has sought to the range
// start). Uses and updates clip (RangeSeconds, OutputFrameCount, PositionUs,
// PlayPositionUs). Never throws: a failing picture is skipped, a failure outside the
// passes ends the job with JobEnd::Failed.
JobResult RunExtraction(TFFDecoder& decoder, ClipState& clip, const JobSettings& settings,
                        JobHost& host);

} // namespace kv
