// The picture job behind the main window's Run button: it takes the job's settings from the
// window, runs the core job (output/extraction_job.h) with the window answering its
// questions, and reports how it ended. It reaches the window only through the small view
// interface below, which the main window implements.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace kv {

class EncoderJobAdapter;
struct ClipState;
struct FrameChoices;
struct JobSettings;
struct OverwriteAnswer;
struct Picture;
class PositionBarController;
class TFFDecoder;

// The window as the picture job uses it. Every call comes on the UI thread.
class ExtractionJobView {
public:
    virtual ~ExtractionJobView() = default;
    // The window the job's messages and questions are shown over.
    virtual QWidget* dialogParent() = 0;
    // The job's settings as the window's controls and dialogs hold them: output folder,
    // video path, effect, format and its options, size, and the images per second (1 when
    // the rate field holds no number). The rest stays at its defaults.
    virtual JobSettings jobSettings() const = 0;
    // The Frames dialog's choices of frames.
    virtual FrameChoices frameChoices() const = 0;
    // The window's clip and decoder, which the job reads and moves.
    virtual ClipState& clip() = 0;
    virtual TFFDecoder& decoder() = 0;
    // Marks the job as running (JobRunning) or ended.
    virtual void setJobRunning(bool running) = 0;
    // True when Cancel was pressed or the window is closing: the job stops.
    virtual bool stopAsked() const = 0;
    // True once the window has let go of the decoder and the preview (it is closing).
    virtual bool released() const = 0;
    // Lets events run for at least ms milliseconds (Delay).
    virtual void delay(int ms) = 0;
    // Seeks the preview to t (microseconds) as the window does (MYSeek); false when the
    // seek was cut short.
    virtual bool seek(int64_t t) = 0;
    // Shows a picture a seek of the job has reached; nullptr redraws what the preview holds.
    virtual void showReachedPicture(const Picture* picture) = 0;
    // Shows the progress strip and its percentage label for the job.
    virtual void showJobProgressControls() = 0;
    // Shows the output folder the job has settled on.
    virtual void showOutputFolder(const QString& folder) = 0;
    // Asks whether the existing file at `path` may be replaced (four buttons).
    virtual OverwriteAnswer askOverwrite(const QString& path) = 0;
    // Offers to open the folder holding the last picture written (the finished question).
    virtual void offerOutputFolder(const QString& lastFile, const QString& folder) = 0;
};

class ExtractionJobAdapter : public QObject {
    Q_OBJECT
public:
    // The view, the bar and the encoder path must outlive every call.
    ExtractionJobAdapter(ExtractionJobView& view, PositionBarController& bar,
                         EncoderJobAdapter& encoder, QObject* parent = nullptr);

    // The job from the decoder's current picture (the window has set JobRunning, cleared
    // CancelRequested and sought to the range start): JobRunning stays set for its
    // duration, the strip and the percentage show its progress, and its end is reported (a
    // message, the encoder path, or the closing question).
    void run();

private:
    // With "at scene changes" or "sharpest frame near each time": reads the range once to
    // choose the frames' times and puts them in `settings`, then seeks back to the range
    // start. False when Cancel (or the window closing) stopped it: no job then.
    bool pickTimes(const FrameChoices& choices, JobSettings& settings);

    ExtractionJobView& m_view;
    PositionBarController& m_bar;
    EncoderJobAdapter& m_encoder;
};

} // namespace kv
