// The encoder path in the main window.
#include "encoder/encoder_job_adapter.h"

#include <QCoreApplication>
#include <QTimer>

#include "encoder/encoder_job.h"
#include "kit/message_box.h"
#include "media/ff_encoder.h"
#include "output/output_naming.h"
#include "range/position_bar_controller.h"

namespace kv {
QtMainThreadCalls::QtMainThreadCalls() : m_context(std::make_unique<QObject>()) {}

QtMainThreadCalls::~QtMainThreadCalls() = default;

void QtMainThreadCalls::callQueued() {
    // Any thread: the call runs when the main thread's event loop gets to it.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { deliverPending(); }, Qt::QueuedConnection);
}

void QtMainThreadCalls::letEventsRun() {
    QCoreApplication::processEvents();
}

EncoderJobAdapter::EncoderJobAdapter(EncoderJobView& view, PositionBarController& bar,
                                     QObject* parent)
    : QObject(parent), m_view(view), m_bar(bar), m_engine(std::make_unique<TFFEncoder>(&m_calls)),
      m_progressIntervalMs(TRunSettings{}.ProgressInterval) {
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
    m_shutDown = true;
    m_engine->Shutdown();
}

bool EncoderJobAdapter::StartEncoderJob() {
    // The effect is fixed now; the hook never reads the window.
    const EncoderJobInput in = m_view.encoderJobInput();

    std::string message;
    bool started = false;
    try {
        TRunSettings run;
        run.ProgressInterval = m_progressIntervalMs;
        started = kv::StartEncoderJob(*m_engine, BuildEncoderJob(in), message, run);
    } catch (const TEncoderError& e) {
        message = std::string("Cannot do convert, Error: ") + e.what();
    }
    if (!started) {
        MessageBox::information(m_view.dialogParent(), QString::fromStdString(message));
        m_view.setEncoderBusy(false);
    }
    return started;
}

void EncoderJobAdapter::FFEncoderProgress(const TProgressInfo& info) {
    const double ratio = ProgressRatio(info);
    if (ratio < 0) return;
    m_bar.showJobProgress(ratio);
}

void EncoderJobAdapter::FFEncoderTerminate(const TTerminateInfo& info) {
    if (info.TaskIndex >= 0) return;
    m_view.setEncoderBusy(false);
    m_bar.showJobProgress(1.0);
}

void EncoderJobAdapter::run() {
    m_view.setEncoderBusy(true);
    if (!StartEncoderJob()) return;

    m_view.showPercentage(true);
    // Wakes the wait now and then, so the flags are re-read even without other events.
    QTimer tick;
    tick.start(50);
    while (m_view.encoderBusy()) {
        if (m_view.cancelRequested() || m_view.closePending()) {
            m_engine->Stop(true);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    tick.stop();
    m_view.showPercentage(false);
    if (m_view.closePending()) return;

    const EncoderJobInput in = m_view.encoderJobInput();
    const std::string expected = EncoderOutputFileName(in.outputFolder, in.videoPath);
    m_view.offerOutputFolder(QString::fromStdString(expected),
                             QString::fromStdString(OutputPicsDirectory(in.outputFolder)));
}

} // namespace kv
