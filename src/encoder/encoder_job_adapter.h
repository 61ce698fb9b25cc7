// The encoder path in the main window: the transcoding engine the window owns, the job's
// wait with its cancel and closing question, and the engine's progress and termination
// handlers that move the progress strip and end the wait. It reaches the window only
// through the small view interface below, which the main window implements.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "media/ff_encoder_calls.h"

class QWidget;

namespace kv {

struct EncoderJobInput;
class EncoderRun;
class PositionBarController;
class TFFEncoder;
struct TProgressInfo;
struct TTerminateInfo;

// The window as the encoder path uses it. Every call comes on the UI thread.
class EncoderJobView {
public:
    virtual ~EncoderJobView() = default;
    // The window the path's messages and questions are shown over.
    virtual QWidget* dialogParent() = 0;
    // The job as the window's controls and dialogs hold it: video path, output folder,
    // range, images-per-second text, size and effect.
    virtual EncoderJobInput encoderJobInput() const = 0;
    // EncoderBusy: set while the encoder path runs; the wait ends when it is cleared.
    virtual bool encoderBusy() const = 0;
    virtual void setEncoderBusy(bool busy) = 0;
    // True when Cancel was pressed (CancelRequested).
    virtual bool cancelRequested() const = 0;
    // True when the window is closing: the wait ends and nothing more is shown.
    virtual bool closePending() const = 0;
    // Shows or hides the job's percentage label beside the strip.
    virtual void showPercentage(bool shown) = 0;
    // Offers to open the output folder once the job has ended (the finished question).
    virtual void offerOutputFolder(const QString& file, const QString& folder) = 0;
};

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

class EncoderJobAdapter : public QObject {
    Q_OBJECT
public:
    // The view and the bar must outlive every call but the destructor.
    EncoderJobAdapter(EncoderJobView& view, PositionBarController& bar, QObject* parent = nullptr);
    ~EncoderJobAdapter() override;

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
    EncoderJobView& m_view;
    PositionBarController& m_bar;
    QtMainThreadCalls m_calls;
    // Held by pointer so that the FFmpeg headers stay out of this header.
    std::unique_ptr<TFFEncoder> m_engine;
    // The run on the engine: its start, its wait and its end (encoder/encoder_run.h).
    std::unique_ptr<EncoderRun> m_run;
    int m_progressIntervalMs; // the engine's default unless set
    bool m_shutDown = false;
};

} // namespace kv
