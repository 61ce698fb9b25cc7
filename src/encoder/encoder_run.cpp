/*
 * Starts a plan on the engine and turns the engine's termination reports into one result. start()
 * clears the state of the previous run, report() stores what the engine says, and wait() pumps the
 * caller's events until a stored flag or a callback ends it. The flags have no lock, so report()
 * must run on the waiting thread.
 */
#include "encoder/encoder_run.h"

#include "media/ff_encoder.h"

namespace kv {

bool EncoderRun::start(const EncoderJobPlan& plan, const RunSettings& settings) {
    m_result = {};
    m_ended = false;
    m_finished = false;
    std::string message;
    bool started = false;
    try {
        started = StartEncoderJob(m_engine, plan, message, settings);
    } catch (const EncoderError& e) {
        message = std::string("Cannot do convert, Error: ") + e.what();
    }
    if (!started) m_result = {EncoderRunEnd::NotStarted, message};
    return started;
}

void EncoderRun::report(const TTerminateInfo& info) {
    if (info.TaskIndex < 0) {
        m_ended = true;
        return;
    }
    // This report must come before the run-ending one, since wait() reads m_finished once m_ended
    // is set.
    m_finished = info.Finished && !info.Exception;
    if (info.Exception) m_result.message = info.ExceptionMsg;
}

EncoderRunResult EncoderRun::wait(const std::function<bool()>& stopAsked,
                                  const std::function<void()>& pump,
                                  const std::function<bool()>& endedElsewhere) {
    for (;;) {
        // Checked before the stop request, so a run already over is not reported as Stopped.
        if (m_ended || (endedElsewhere && endedElsewhere())) {
            m_result.end = m_finished ? EncoderRunEnd::Finished : EncoderRunEnd::Failed;
            break;
        }
        if (stopAsked()) {
            m_engine.Stop(true);
            m_result.end = EncoderRunEnd::Stopped;
            break;
        }
        pump();
    }
    return m_result;
}

} // namespace kv
