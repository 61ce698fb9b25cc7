// The encoder path in the main window.
#include "encoder/encoder_job_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/job_finished.h"
#include "app/main_window.h"
#include "controls/dax_button.h"
#include "encoder/encoder_job.h"
#include "kit/message_box.h"
#include "media/ff_encoder.h"
#include "output/output_naming.h"
#include "range/frames_dialog.h"
#include "range/position_bar_widget.h"

namespace kv {
// The context object ties the queued calls to the constructing thread, which therefore has to be
// the main one. Calls still queued when it is destroyed are discarded with it.
QtMainThreadCalls::QtMainThreadCalls() : m_context(std::make_unique<QObject>()) {}

QtMainThreadCalls::~QtMainThreadCalls() = default;

void QtMainThreadCalls::callQueued() {
    // Any thread: the call runs when the main thread's event loop gets to it.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { deliverPending(); }, Qt::QueuedConnection);
}

void QtMainThreadCalls::letEventsRun() {
    // Handles pending events only and does not block. It may run any window handler, so code that
    // calls it must expect flags and controls to change meanwhile.
    QCoreApplication::processEvents();
}

// The engine keeps working through m_calls, which is declared before it and so is built earlier
// and destroyed later. The window is the QObject parent and deletes this object with its other
// children.
EncoderJobWindow::EncoderJobWindow(TForm1& window)
    : QObject(&window), m_w(window), m_engine(std::make_unique<TFFEncoder>(&m_calls)),
      m_progressIntervalMs(RunSettings{}.ProgressInterval) {
    m_engine->OnProgress = [this](TFFEncoder&, const TProgressInfo& info) {
        FFEncoderProgress(info);
    };
    m_engine->OnTerminate = [this](TFFEncoder&, const TTerminateInfo& info) {
        FFEncoderTerminate(info);
    };
}

EncoderJobWindow::~EncoderJobWindow() {
    // Runs while the members still exist, so no engine event can reach a half-destroyed object.
    shutdown();
}

void EncoderJobWindow::shutdown() {
    if (m_shutDown) return;
    // The flag comes first, so a repeated or nested call does not shut the engine down twice.
    m_shutDown = true;
    m_engine->Shutdown();
}

bool EncoderJobWindow::StartEncoderJob() {
    EncoderJobInput in;
    in.videoPath = m_w.path->text().toStdString();
    in.outputFolder = m_w.Edit1->text().toStdString();
    in.rangeStartUs = m_w.clip().RangeStartUs;
    in.rangeEndUs = m_w.clip().RangeEndUs;
    in.imagesPerSecondText = m_w.Form_frames->imagesPerSecondText().toStdString();
    in.size = m_w.sizeChoice();
    // The effect is fixed now; the hook never reads the window.
    in.effect = m_w.chosenEffect();

    std::string message;
    bool started = false;
    // A start fails in two ways: the function returns false with message filled, or it raises
    // EncoderError and started keeps its false. Both end in the same message box; other exceptions
    // pass through.
    try {
        RunSettings run;
        run.ProgressInterval = m_progressIntervalMs;
        // The kv:: is needed: inside the class the plain name finds the member function, which
        // hides the free one.
        started = kv::StartEncoderJob(*m_engine, BuildEncoderJob(in), message, run);
    } catch (const EncoderError& e) {
        message = std::string("Cannot do convert, Error: ") + e.what();
    }
    if (!started) {
        MessageBox::information(&m_w, QString::fromStdString(message));
        // Cleared only after the message box call returns, so the window counts as busy until
        // then.
        m_w.EncoderBusy = false;
    }
    return started;
}

void EncoderJobWindow::FFEncoderProgress(const TProgressInfo& info) {
    const double ratio = ProgressRatio(info);
    // A negative ratio marks a report without an expected total, and the strip is left as it is.
    if (ratio < 0) return;
    m_w.positionBar().showJobProgress(ratio);
}

void EncoderJobWindow::FFEncoderTerminate(const TTerminateInfo& info) {
    // An index of 0 or more concerns a single task; the run goes on until the report with a
    // negative index, which ends the loop in run().
    if (info.TaskIndex >= 0) return;
    m_w.EncoderBusy = false;
    m_w.positionBar().showJobProgress(1.0);
}

void EncoderJobWindow::run() {
    m_w.EncoderBusy = true;
    if (!StartEncoderJob()) return;

    m_w.Label11->show();
    // Wakes the wait now and then, so the flags are re-read even without other events.
    QTimer tick;
    tick.start(50);
    // The flag is cleared by FFEncoderTerminate, which runs inside the processEvents call below,
    // so the loop must keep handling events to end.
    while (m_w.EncoderBusy) {
        if (m_w.CancelRequested || m_w.closePending()) {
            // Stops the engine and waits for its worker, so the conversion is over before the
            // offer or the closing goes on.
            m_engine->Stop(true);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    tick.stop();
    m_w.Label11->hide();
    if (m_w.closePending()) return;

    // Read once, so the file name and the directory passed below come from the same text.
    const std::string folder = m_w.Edit1->text().toStdString();
    const std::string expected = EncoderOutputFileName(folder, m_w.path->text().toStdString());
    AskToOpenOutputFolder(&m_w, QString::fromStdString(expected),
                          QString::fromStdString(OutputPicsDirectory(folder)));
}

} // namespace kv
