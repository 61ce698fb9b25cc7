// The play loop on its own, with a scripted decoder (pictures 40 ms apart) and a view that
// draws nothing and keeps its own clock, which moves only when the loop waits or a drawing
// takes time: how the loop ends, when it shows each picture, and what it gives back to the
// window.
#include <gtest/gtest.h>

#include <QTimer>
#include <vector>

#include "clip/seek_forward.h"
#include "preview/playback_controller.h"

using namespace kv;

namespace {

struct Script {
    int pictures = 0; // times 0, 40000, ... up to (pictures - 1) x 40000
    int at = -1;      // the picture held; -1 before the first
    int shown = 0;
    bool released = false;
    std::vector<bool> playingShown; // showPlaying() calls
    std::vector<bool> locked;       // lockWhilePlaying() calls
    int pauseAfterTurns = -1;       // the view pauses playback after this many delays
    int64_t clockUs = 0;            // the view's clock
    int64_t drawUs = 0;             // how long drawing one picture takes on that clock
    int64_t drawStartUs = 0;        // when the last drawing began
    struct Drawn {
        int64_t clockUs; // when it was put on the display
        int64_t timeUs;  // the picture's time
    };
    std::vector<Drawn> drawn; // pictures drawn during playback, with their times
    PlaybackController* playback = nullptr;
    ClipState clip;
};

class ScriptedDecoder : public PlaybackDecoder {
public:
    explicit ScriptedDecoder(Script& s) : m_s(s) {}
    SeekOutcome seekForward(int64_t t, const std::function<bool()>&) override {
        m_s.clip.PlayPositionUs = t;
        m_s.at = std::min(static_cast<int>((t + 39999) / 40000), m_s.pictures - 1);
        return SeekOutcome::ReachedTarget;
    }
    bool decodeNext() override {
        if (m_s.at + 1 >= m_s.pictures) return false;
        ++m_s.at;
        m_s.clip.PlayPositionUs = pictureTime();
        return true;
    }
    int64_t pictureTime() const override { return m_s.at < 0 ? kNoTime : m_s.at * 40000LL; }
    bool pictureReady() const override { return m_s.at >= 0; }
    int64_t currentPictureTime() const override { return pictureTime(); }

private:
    Script& m_s;
};

class QuietView : public PlaybackView {
public:
    explicit QuietView(Script& s) : m_s(s) {}
    // As the window's: the next picture while the timer runs, else the current one again.
    bool showFrame() override {
        if (m_s.playback->timer()->isActive() && !ScriptedDecoder(m_s).decodeNext()) return false;
        showDecodedPicture();
        return true;
    }
    void showDecodedPicture() override {
        ++m_s.shown;
        m_s.drawStartUs = m_s.clockUs;
        m_s.clockUs += m_s.drawUs;
    }
    void delay(int ms) override {
        m_s.clockUs += ms * 1000LL;
        if (m_s.pauseAfterTurns >= 0 && --m_s.pauseAfterTurns < 0) m_s.playback->pause();
    }
    bool released() const override { return m_s.released; }
    bool seekUnwanted() const override { return false; }
    void runLoop(const std::function<void()>& loop) override { loop(); }
    void showPlaying(bool playing) override { m_s.playingShown.push_back(playing); }
    void lockWhilePlaying(bool locked) override { m_s.locked.push_back(locked); }
    void showPosition(int64_t) override {}
    void showPictureTime(int64_t t) override {
        if (m_s.playback->Playing) m_s.drawn.push_back({m_s.drawStartUs, t});
    }
    int64_t clockUs() const override { return m_s.clockUs; }

private:
    Script& m_s;
};

TEST(PlaybackLoop, EndsAtTheRangeEndTheStreamEndOrAPause) {
    struct Case {
        const char* what;
        int pictures;
        int64_t from; // where the preview stands when Play is pressed
        int pauseAfterTurns;
        int lastPicture;
        int firstDrawn; // the first picture drawn while playing
    } cases[] = {
        {"the first picture at or after the range end", 100, 0, -1, 25, 1},
        {"the stream ends before the range end", 10, 0, -1, 9, 1},
        {"paused inside the loop", 100, 0, 5, 6, 1},
        // The video has played to its end, short of the range end: Play starts again.
        {"at the stream's end: again from the range start", 10, 360000, -1, 9, 0},
        {"at the range end: again from the range start", 100, 1000000, -1, 25, 1},
    };
    for (const Case& c : cases) {
        Script s;
        s.pictures = c.pictures;
        s.pauseAfterTurns = c.pauseAfterTurns;
        s.clip.TotalFrames = 100;
        s.clip.FrameDurationUs = 40000;
        s.clip.RangeEndUs = 1000000;
        PlaybackController playback(s.clip, std::make_unique<ScriptedDecoder>(s),
                                    std::make_unique<QuietView>(s));
        s.playback = &playback;
        playback.seek(c.from);
        playback.play();
        EXPECT_EQ(s.at, c.lastPicture) << c.what;
        ASSERT_FALSE(s.drawn.empty()) << c.what;
        EXPECT_EQ(s.drawn.front().timeUs, c.firstDrawn * 40000LL) << c.what;
        EXPECT_FALSE(playback.Playing) << c.what;
        EXPECT_FALSE(playback.timer()->isActive()) << c.what;
        // Play shown again and the controls given back, once each.
        EXPECT_EQ(s.playingShown.back(), false) << c.what;
        EXPECT_EQ(s.locked, (std::vector<bool>{true, false})) << c.what;
    }
}

// Each picture goes on the display when the clock, started at Play, reaches its time. When
// drawing is slower than the video, late pictures are skipped and the video still takes
// its own length to play.
TEST(PlaybackLoop, ShowsEachPictureAtItsOwnTime) {
    struct Case {
        const char* what;
        int64_t drawUs;
        bool everyPicture;
    } cases[] = {
        {"drawing is quick", 0, true},
        // The picture at the range end comes too late to be drawn in turn.
        {"drawing takes one and a half frames", 60000, false},
        {"drawing takes two and a half frames", 100000, false},
    };
    for (const Case& c : cases) {
        Script s;
        s.pictures = 100;
        s.drawUs = c.drawUs;
        s.clip.TotalFrames = 100;
        s.clip.FrameDurationUs = 40000;
        s.clip.RangeEndUs = 2000000;
        PlaybackController playback(s.clip, std::make_unique<ScriptedDecoder>(s),
                                    std::make_unique<QuietView>(s));
        s.playback = &playback;
        playback.seek(400000);
        const int64_t playedAt = s.clockUs;
        playback.play();
        EXPECT_EQ(s.at, 50) << c.what;
        ASSERT_FALSE(s.drawn.empty()) << c.what;
        for (const Script::Drawn& d : s.drawn) {
            const int64_t dueUs = playedAt + d.timeUs - 400000;
            // Drawn once its time has come, and before the next picture's time.
            EXPECT_GE(d.clockUs, dueUs) << c.what << " at " << d.timeUs;
            EXPECT_LT(d.clockUs, dueUs + 40000 + c.drawUs) << c.what << " at " << d.timeUs;
        }
        if (c.everyPicture)
            EXPECT_EQ(s.drawn.size(), 40u) << c.what;
        else
            EXPECT_LT(s.drawn.size(), 40u) << c.what;
        // Playback stops showing the picture it stopped on.
        EXPECT_EQ(s.drawn.back().timeUs, 2000000) << c.what;
        // 1.6 s of video take 1.6 s, give or take a frame and the last drawings.
        EXPECT_GE(s.clockUs - playedAt, 1600000) << c.what;
        EXPECT_LE(s.clockUs - playedAt, 1600000 + 40000 + 2 * c.drawUs) << c.what;
    }
}

TEST(PlaybackLoop, AReleasedWindowIsLeftAlone) {
    Script s;
    s.pictures = 100;
    s.clip.TotalFrames = 100;
    s.clip.RangeEndUs = 1000000;
    PlaybackController playback(s.clip, std::make_unique<ScriptedDecoder>(s),
                                std::make_unique<QuietView>(s));
    s.playback = &playback;
    s.released = true;
    EXPECT_FALSE(playback.seek(0));
    playback.play();
    playback.stop();
    EXPECT_EQ(playback.stepStartBack(), std::nullopt);
    EXPECT_EQ(playback.stepEndForward(), std::nullopt);
    EXPECT_EQ(s.at, -1);
    EXPECT_EQ(s.shown, 0);
    EXPECT_TRUE(s.playingShown.empty());
}

} // namespace
