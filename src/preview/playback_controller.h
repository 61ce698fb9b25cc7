// Playback in the main window's preview: the play loop, the seek that brings the preview to
// a time, the steps that move the range's ends, and the position timer. It owns the loop's
// flags and the timer; it reaches the decoder and the window only through the two small
// interfaces below. Everything runs on the UI thread: the loop and the forward decoding of
// a seek let events run between pictures, so handlers run nested inside them and the
// loops re-read the flags after every pass.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "clip/clip_state.h"

class QTimer;

namespace kv {

enum class SeekOutcome; // clip/seek_forward.h

// The decoder as playback uses it. pictureTime() is kNoTime while no picture is held.
class PlaybackDecoder {
public:
    virtual ~PlaybackDecoder() = default;
    // Seeks to t (microseconds) and decodes forward to the first picture at or after it,
    // the clip's play position following (clip/seek_forward.h); betweenPictures runs after
    // each picture decoded forward, and false stops the seek.
    virtual SeekOutcome seekForward(int64_t t, const std::function<bool()>& betweenPictures) = 0;
    // Decodes the next picture, the play position following it. False at the end of the
    // stream or on an error.
    virtual bool decodeNext() = 0;
    // The held picture's time stamp, and whether a picture is held.
    virtual int64_t pictureTime() const = 0;
    virtual bool pictureReady() const = 0;
    // The held picture's time, or the play position's estimate when it has none.
    virtual int64_t currentPictureTime() const = 0;
};

// The window as playback uses it.
class PlaybackView {
public:
    virtual ~PlaybackView() = default;
    // Puts the current picture (the next one while the timer runs) on the display; false
    // when there was no next picture (ShowFrame).
    virtual bool showFrame() = 0;
    // Draws the picture the decoder has just decoded.
    virtual void showDecodedPicture() = 0;
    // Lets events run for at least ms milliseconds (Delay).
    virtual void delay(int ms) = 0;
    // True once the window has let go of the decoder (it is closing): nothing may touch it.
    virtual bool released() const = 0;
    // True when a seek decoding forward is no longer wanted (the job it was for was
    // cancelled): the seek stops at its next picture.
    virtual bool seekUnwanted() const = 0;
    // Runs loop as a nested loop: a close asked for meanwhile waits until it has returned.
    virtual void runLoop(const std::function<void()>& loop) = 0;
    // Pause in Play's place while playing, Play otherwise.
    virtual void showPlaying(bool playing) = 0;
    // Locks (or frees) the controls that may not act while the video plays.
    virtual void lockWhilePlaying(bool locked) = 0;
    // Moves the progress strip to a time (microseconds).
    virtual void showPosition(int64_t t) = 0;
    // Shows the time (microseconds) of the picture now on the display.
    virtual void showPictureTime(int64_t t) = 0;
    // A monotonic clock in microseconds that playback paces the pictures by.
    virtual int64_t clockUs() const = 0;
};

class PlaybackController : public QObject {
    Q_OBJECT
public:
    // `clip` must outlive the playback; it is only used once a call comes.
    PlaybackController(ClipState& clip, std::unique_ptr<PlaybackDecoder> decoder,
                       std::unique_ptr<PlaybackView> view, QObject* parent = nullptr);
    ~PlaybackController() override;

    // The play loop runs. Set by play(); cleared by pause(), stop(), halt() and the loop's
    // end.
    bool Playing = false;
    // Escape is held: a seek decoding forward stops at its next picture.
    bool EscapeHeld = false;
    // The position timer (200 ms, stopped at first). Its running state is also the advance
    // switch: while it runs, showFrame() decodes the next picture instead of redrawing.
    // Its ticks are the window's to connect.
    QTimer* timer() const { return m_timer; }

    // Seeks to t (microseconds) and shows the first picture at or after it. False when the
    // window is released, or a held Escape or an unwanted seek cut the forward decoding
    // short.
    bool seek(int64_t t);
    // Plays from the current picture (from the range start when it stands at or after the
    // range end, or when the stream has no picture after it) until the range end, the end
    // of the stream, pause(), stop() or a close. Each picture is shown when the clock,
    // started at Play, reaches its time stamp; a picture whose time has passed by more
    // than a frame is skipped, so a slow machine shows fewer pictures at the right speed.
    void play();
    void pause();
    // Back to the range start.
    void stop();
    // Moves the range start 0.8 s back and shows the picture there: the new start, or
    // nothing when it would fall before 0 or at the range end, or the seek was cut short.
    std::optional<int64_t> stepStartBack();
    // Shows the picture after the range end (at first the one the seek to the end reaches):
    // the new range end when that picture lies at or after both range ends.
    std::optional<int64_t> stepEndForward();
    // Shows the picture after (forward) or before the one on display, the range staying as
    // it is. Returns the time of the picture then shown, or nothing when there is none
    // further that way, the window is released or playback runs.
    std::optional<int64_t> stepPicture(bool forward);
    // Shows the picture at the range's end point (pausing playback first); the strip
    // stands at the end point.
    void showRangeEnd();
    // The timer's tick: the preview position and the strip follow the picture shown.
    void followPosition();
    // Ends the loop and the advancing (the window closes).
    void halt();

private:
    // Between two pictures of a forward decode: events run; false stops the decode.
    bool betweenPictures();
    // The play loop (see play()).
    void playLoop();
    // Back to the range start while playing: the picture there is shown and playback goes
    // on from it.
    void restartFromRangeStart();
    // Events run until the clock reaches dueUs, or the loop has to look again (a pause, a
    // seek, a close).
    void waitUntil(int64_t dueUs, uint64_t seeks);

    ClipState& m_clip;
    std::unique_ptr<PlaybackDecoder> m_decoder;
    std::unique_ptr<PlaybackView> m_view;
    QTimer* m_timer;
    // Counts the seeks: a seek nested in the play loop (a marker drop, Stop) moves the
    // picture the loop's clock counts from.
    uint64_t m_seeks = 0;
};

} // namespace kv
