#include "encoder/encoder_run.h"

namespace kv {

EncoderRunResult RunEncoderJob(TFFEncoder& engine, const EncoderJobPlan& plan,
                               const EncoderRunHooks& hooks, const TRunSettings& run) {
    const auto ownProgress = engine.OnProgress;
    const auto ownTerminate = engine.OnTerminate;
    bool ended = false, finished = false;
    std::string failure;
    engine.OnProgress = [&](TFFEncoder& sender, const TProgressInfo& info) {
        if (ownProgress) ownProgress(sender, info);
        const double ratio = ProgressRatio(info);
        if (hooks.progress && ratio >= 0) hooks.progress(ratio);
    };
    engine.OnTerminate = [&](TFFEncoder& sender, const TTerminateInfo& info) {
        if (ownTerminate) ownTerminate(sender, info);
        if (info.TaskIndex >= 0) {
            // The task's own end: whether its file was written.
            finished = info.Finished && !info.Exception;
            if (info.Exception) failure = info.ExceptionMsg;
            return;
        }
        ended = true;
    };
    // The handlers above refer to this frame: they are taken off on every way out.
    struct Restore {
        TFFEncoder& engine;
        TFFEncoder::ProgressEvent progress;
        TFFEncoder::TerminateEvent terminate;
        ~Restore() {
            engine.OnProgress = progress;
            engine.OnTerminate = terminate;
        }
    } restore{engine, ownProgress, ownTerminate};

    EncoderRunResult result;
    bool started = false;
    try {
        started = StartEncoderJob(engine, plan, result.message, run);
    } catch (const TEncoderError& e) {
        result.message = std::string("Cannot do convert, Error: ") + e.what();
    }
    if (!started) {
        result.end = EncoderRunEnd::NotStarted;
        return result;
    }
    result.message.clear();
    bool stopped = false;
    while (!ended) {
        if (hooks.stopAsked && hooks.stopAsked()) {
            engine.Stop(true);
            stopped = true;
            break;
        }
        hooks.wait();
    }
    if (stopped) {
        result.end = EncoderRunEnd::Stopped;
    } else if (finished) {
        result.end = EncoderRunEnd::Finished;
    } else {
        result.end = EncoderRunEnd::Failed;
        result.message = failure;
    }
    return result;
}

} // namespace kv
