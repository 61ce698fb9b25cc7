// Running the encoder job to its end on the calling (main) thread: start it on the
// engine, wait while it converts, stop it when asked, and say how it ended. The window and
// kestrova-extract both drive the job through this; they differ only in how they wait
// (the window lets its events run, the extractor delivers the engine's calls) and in what
// they show.
#pragma once

#include <functional>
#include <string>

#include "encoder/encoder_job.h"

namespace kv {

enum class EncoderRunEnd {
    Finished,   // the engine wrote the whole file
    NotStarted, // the job could not be started; message says why
    Failed,     // the conversion began and failed; message says why when the engine did
    Stopped,    // stopAsked said so; the engine left no partial file
};

struct EncoderRunResult {
    EncoderRunEnd end = EncoderRunEnd::Failed;
    std::string message;
};

struct EncoderRunHooks {
    // Asked before every wait: true stops the conversion (waiting for it) and ends the run.
    std::function<bool()> stopAsked;
    // Waits a short while (at most about 50 ms) and runs what is queued for the main
    // thread meanwhile: the engine's progress and termination calls arrive through it.
    std::function<void()> wait;
    // The share of the output reached, 0..1, from the engine's progress reports.
    std::function<void(double)> progress;
};

// Starts `plan` on `engine` (StartEncoderJob) and waits for its end. The engine's own
// OnProgress and OnTerminate handlers, when set, still run: the run adds its own behind
// them for its duration and puts them back after.
EncoderRunResult RunEncoderJob(TFFEncoder& engine, const EncoderJobPlan& plan,
                               const EncoderRunHooks& hooks, const TRunSettings& run = {});

} // namespace kv
