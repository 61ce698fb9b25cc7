// The encoder path in the main window.
#include "encoder/encoder_job_adapter.h"

#include <QCoreApplication>
#include <QTimer>

#include "encoder/encoder_job.h"
#include "encoder/encoder_run.h"
#include "kit/message_box.h"
#include "media/ff_encoder.h"
#include "output/output_naming.h"
#include "range/position_bar_controller.h"

namespace kv {
// The context object belongs to the thread that constructs it, and queued calls run on that
// thread, so this must be built on the main thread. Destroying it also drops calls still queued
// for it, so none reaches a dead object.
QtMainThreadCalls::QtMainThreadCalls() : m_context(std::make_unique<QObject>()) {}

QtMainThreadCalls::~QtMainThreadCalls() = default;

void QtMainThreadCalls::callQueued() {
    // Any thread: the call runs when the main thread's event loop gets to it.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { deliverPending(); }, Qt::QueuedConnection);
}

void QtMainThreadCalls::letEventsRun() {
    // Runs what is pending and returns without waiting for more. Queued deliverPending calls run
    // here too, so a main thread that is waiting for the worker can still serve it.
    QCoreApplication::processEvents();
}

EncoderJobAdapter::EncoderJobAdapter(EncoderJobView& view, PositionBarController& bar,
                                     QObject* parent)
    : QObject(parent), m_view(view), m_bar(bar), m_engine(std::make_unique<TFFEncoder>(&m_calls)),
      m_run(std::make_unique<EncoderRun>(*m_engine)),
      m_progressIntervalMs(RunSettings{}.ProgressInterval) {
    // Both handlers capture this, so shutdown() has to detach them before the members are
    // destroyed.
    m_engine->OnProgress = [this](TFFEncoder&, const TProgressInfo& info) {
        FFEncoderProgress(info);
    };
    m_engine->OnTerminate = [this](TFFEncoder&, const TTerminateInfo& info) {
        FFEncoderTerminate(info);
    };
}

EncoderJobAdapter::~EncoderJobAdapter() {
    shutdown();
}

void EncoderJobAdapter::shutdown() {
    if (m_shutDown) return;
    // Set before the engine call, so a second call returns at once, even one made from an event
    // that runs during Shutdown.
    m_shutDown = true;
    m_engine->Shutdown();
}

bool EncoderJobAdapter::StartEncoderJob() {
    // The effect is fixed now; the hook never reads the window.
    const EncoderJobInput in = m_view.encoderJobInput();

    RunSettings settings;
    settings.ProgressInterval = m_progressIntervalMs;
    const bool started = m_run->start(BuildEncoderJob(in), settings);
    // start() has already turned a raised EncoderError into result().message, so a refusal and an
    // exception are both shown here.
    if (!started) {
        MessageBox::information(m_view.dialogParent(),
                                QString::fromStdString(m_run->result().message));
        m_view.setEncoderBusy(false);
    }
    return started;
}

void EncoderJobAdapter::FFEncoderProgress(const TProgressInfo& info) {
    const double ratio = ProgressRatio(info);
    // Without an expected total there is no share to show, and the strip keeps its place.
    if (ratio < 0) return;
    m_bar.showJobProgress(ratio);
}

void EncoderJobAdapter::FFEncoderTerminate(const TTerminateInfo& info) {
    // The run takes the report first, so its outcome is stored before the busy flag is cleared. A
    // report with a task index of 0 or more only records that task's outcome; a negative index
    // ends the run.
    m_run->report(info);
    if (info.TaskIndex >= 0) return;
    m_view.setEncoderBusy(false);
    m_bar.showJobProgress(1.0);
}

void EncoderJobAdapter::run() {
    // Set before the start because the wait treats a cleared flag as the end of the run. A failed
    // start clears it again, so the early return leaves nothing set.
    m_view.setEncoderBusy(true);
    if (!StartEncoderJob()) return;

    m_view.showPercentage(true);
    // Wakes the wait now and then, so the flags are re-read even without other events.
    QTimer tick;
    tick.start(50);
    // The run ends with the engine's last report, which also clears EncoderBusy.
    m_run->wait([this] { return m_view.cancelRequested() || m_view.closePending(); },
                [] {
                    // Blocks until an event comes instead of spinning; the engine's queued reports
                    // are delivered inside this call.
                    QCoreApplication::processEvents(QEventLoop::AllEvents |
                                                    QEventLoop::WaitForMoreEvents);
                },
                [this] { return !m_view.encoderBusy(); });
    tick.stop();
    m_view.showPercentage(false);
    // Cancel also leads on to the offer below; only a closing window skips it.
    if (m_view.closePending()) return;

    const EncoderJobInput in = m_view.encoderJobInput();
    const std::string expected = EncoderOutputFileName(in.outputFolder, in.videoPath);
    m_view.offerOutputFolder(QString::fromStdString(expected),
                             QString::fromStdString(OutputPicsDirectory(in.outputFolder)));
}

} // namespace kv
