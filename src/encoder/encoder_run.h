// One run of the encoder job on a transcoding engine, shared by the window and the
// headless extractor: start the job, wait for the engine's end while the caller's events
// run, stop the engine when the caller asks, and say how the run ended.
#pragma once

#include <functional>
#include <string>

#include "encoder/encoder_job.h"

namespace kv {

struct TTerminateInfo;

// How a run ended.
enum class EncoderRunEnd {
    NotStarted, // the job could not start (message says why); the engine keeps no task
    Stopped,    // the caller asked to stop: the engine was stopped and waited for
    Failed,     // the engine ended the run without finishing its task
    Finished,   // the engine wrote the whole output
};

struct EncoderRunResult {
    EncoderRunEnd end = EncoderRunEnd::NotStarted;
    // NotStarted: "Cannot do convert, Error: " + the reason. Failed: the engine's error
    // when it raised one, else empty.
    std::string message;
};

class EncoderRun {
public:
    // The engine must outlive the run; its termination reports go to report().
    explicit EncoderRun(TFFEncoder& engine) : m_engine(engine) {}

    // Starts `plan` on the engine (StartEncoderJob). False, with the reason in result(),
    // when it could not start, also when the engine refused by raising EncoderError.
    bool start(const EncoderJobPlan& plan, const RunSettings& settings = {});
    // Takes one of the engine's termination reports; call it from the engine's
    // OnTerminate, on the thread that waits.
    void report(const TTerminateInfo& info);
    // True once the report that ends the whole run has come.
    bool ended() const { return m_ended; }
    // Waits until ended() (or `endedElsewhere`, when given, says the run is over) or until
    // stopAsked(), which stops the engine and waits for its worker. pump() runs between
    // the looks and should block briefly (deliver the engine's events, let the window's
    // run). Returns how the run ended.
    EncoderRunResult wait(const std::function<bool()>& stopAsked, const std::function<void()>& pump,
                          const std::function<bool()>& endedElsewhere = {});
    const EncoderRunResult& result() const { return m_result; }

private:
    TFFEncoder& m_engine;
    EncoderRunResult m_result;
    bool m_ended = false;
    bool m_finished = false;
};

} // namespace kv
