// The encoder path in the main window: the transcoding engine the window owns, the job's
// wait with its cancel and closing question, and the engine's progress and termination
// handlers that move the progress strip and end the wait.
#pragma once

#include <QObject>
#include <memory>

#include "media/ff_encoder_calls.h"

namespace kv {

class TFFEncoder;
class TForm1;
struct TProgressInfo;
struct TTerminateInfo;

// Main-thread calls for the engine through the Qt event loop: a worker's call is run by a
// queued event, and a waiting Stop lets the window's events run.
class QtMainThreadCalls : public MainThreadCalls {
public:
    QtMainThreadCalls();
    ~QtMainThreadCalls() override;
    void letEventsRun() override;

protected:
    void callQueued() override;

private:
    std::unique_ptr<QObject> m_context;
};

class EncoderJobWindow : public QObject {
    Q_OBJECT
public:
    // Owned by the window (as its child); the window must outlive every call but the
    // destructor.
    explicit EncoderJobWindow(TForm1& window);
    ~EncoderJobWindow() override;

    // The encoder path of the job: EncoderBusy, StartEncoderJob, the wait (with cancel),
    // and the question "Task has been finished..." at its end.
    void run();
    // Builds the job from the window's controls and starts it. False after a failure,
    // whose message has been shown; EncoderBusy is then false.
    bool StartEncoderJob();
    void FFEncoderProgress(const TProgressInfo& info);
    void FFEncoderTerminate(const TTerminateInfo& info);
    // Detaches the engine's events and stops a running conversion, waiting for it.
    void shutdown();

    TFFEncoder& FFEncoder() { return *m_engine; }
    // Milliseconds between two progress reports of the next job (the strip moves with
    // them).
    void setProgressIntervalMs(int ms) { m_progressIntervalMs = ms; }

private:
    TForm1& m_w;
    QtMainThreadCalls m_calls;
    // Held by pointer so that the FFmpeg headers stay out of this header.
    std::unique_ptr<TFFEncoder> m_engine;
    int m_progressIntervalMs; // the engine's default unless set
    bool m_shutDown = false;
};

} // namespace kv
