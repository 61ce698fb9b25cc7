// The encoder job: the one conversion the program hands to the transcoding engine (an
// animated GIF of the range in the quality "Windows 256 Colors"), its option strings, its
// start on the engine, and the handlers that connect the running job to the window: the
// input hook that applies the job's effect, and the progress arithmetic.
//
// Values from user-editable fields reach the engine's option parser as one checked word
// each, so no text typed into them can add options.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/effects.h"
#include "imaging/resample.h"
#include "media/ff_encoder.h"

namespace kv {

// What the job is built from, as the window holds it.
struct EncoderJobInput {
    std::string videoPath;    // the loaded video's full path
    std::string outputFolder; // the output folder text; a trailing '/' is added if missing
    int64_t rangeStartUs = 0;
    int64_t rangeEndUs = 0;
    std::string imagesPerSecondText; // the Frames dialog's text, unchanged
    SizeChoice size;                 // the Size dialog's radio button and field texts
    Effect effect = Effect::None;
};

// The engine task the job consists of.
struct EncoderJobPlan {
    std::string videoPath;
    TInputOptions input;
    std::string outputFileName; // EncoderOutputFileName(output folder, video path)
    TOutputOptions output;
    Effect effect = Effect::None;
};

// Seconds from microseconds with a point as decimal separator, whatever the locale:
// the shortest text that gives the value back (5, 10.5, 0.04).
std::string OptionSeconds(int64_t us);

// The decimal rule for -r and -t values: the option text is trimmed and split at its first
// space; in the trimmed value the first character that is not a digit becomes "." and every
// later one that is not a digit is dropped. "-r 1,5" gives "-r 1.5"; "-t 12.3.4" "-t 12.34".
std::string DecimalRule(std::string_view optionText);

// Appends " name value" to options; the value becomes one word (quoted when it needs it),
// and an option text containing "-r" or "-t" goes through DecimalRule first.
void AppendOption(std::string& options, std::string_view name, std::string_view value);

// The animated GIF the engine writes: OutputPicsDirectory(outputFolder) + the video's file
// name with its extension + ".gif".
std::string EncoderOutputFileName(const std::string& outputFolder, const std::string& videoPath);

// The job's engine task: input options (-ss when the range starts after 0), output options
// (-r, -t, and -s unless "Original Size"), the output file and the input hook flag (on for
// every effect but "None").
EncoderJobPlan BuildEncoderJob(const EncoderJobInput& input);

// The input hook: applies the effect fixed at the job's start to each frame. Runs on the
// engine's worker thread and touches nothing but the frame.
struct EncoderInputHook {
    Effect effect = Effect::None;
    void operator()(TFFEncoder& sender, THookInfo& info) const;
};

// Starts the job on the engine: ClearTasks, AddTask, SetOutput (RemoveTask after it
// fails), the input hook, Start(1) with the run's settings. False after a failure, with
// message set to "Cannot do convert, Error: " + the engine's last error; no task is then
// kept.
bool StartEncoderJob(TFFEncoder& engine, const EncoderJobPlan& plan, std::string& message,
                     const RunSettings& run = {});

// The share of the expected output a progress report has reached (CurrentDuration /
// TotalDuration), or a negative number when the report has no expected total.
double ProgressRatio(const TProgressInfo& info);

} // namespace kv
