// The picture job behind the main window's Run button: it takes the job's settings from the
// window's controls, runs the core job (output/extraction_job.h) with the window answering
// its questions, and reports how it ended.
#pragma once

#include <QObject>

#include <functional>

namespace kv {

class EncoderJobWindow;
struct FrameChoices;
struct JobSettings;
class PositionBar;
class TForm1;

class ExtractionJobWindow : public QObject {
    Q_OBJECT
public:
    // Owned by the window (as its child); the window, the bar and the encoder path must
    // outlive every call.
    ExtractionJobWindow(TForm1& window, PositionBar& bar, EncoderJobWindow& encoder);

    // The job from the decoder's current picture (the window has set JobRunning, cleared
    // CancelRequested and sought to the range start): JobRunning stays set for its
    // duration, the strip and the percentage show its progress, and its end is reported (a
    // message, the encoder path, or the closing question).
    void run();

private:
    // With "at scene changes" or "sharpest frame near each time": reads the range once to
    // choose the frames' times and puts them in `settings`, then seeks back to the range
    // start. False when Cancel (or the window closing) stopped it (`stopAsked`): no job
    // then.
    bool pickTimes(const FrameChoices& choices, JobSettings& settings,
                   const std::function<bool()>& stopAsked);

    TForm1& m_w;
    PositionBar& m_bar;
    EncoderJobWindow& m_encoder;
};

} // namespace kv
