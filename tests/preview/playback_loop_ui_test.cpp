// The play loop on its own, with a scripted decoder (pictures 40 ms apart) and a view that
// draws nothing: how the loop ends and what it gives back to the window.
#include <gtest/gtest.h>

#include <QTimer>
#include <vector>

#include "clip/seek_forward.h"
#include "preview/playback_window.h"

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
    PlaybackWindow* playback = nullptr;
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
        ++m_s.shown;
        return true;
    }
    void showDecodedPicture() override { ++m_s.shown; }
    void delay(int) override {
        if (m_s.pauseAfterTurns >= 0 && --m_s.pauseAfterTurns < 0) m_s.playback->pause();
    }
    bool released() const override { return m_s.released; }
    void runLoop(const std::function<void()>& loop) override { loop(); }
    void showPlaying(bool playing) override { m_s.playingShown.push_back(playing); }
    void lockWhilePlaying(bool locked) override { m_s.locked.push_back(locked); }
    void showPosition(int64_t) override {}

private:
    Script& m_s;
};

TEST(PlaybackLoop, EndsAtTheRangeEndTheStreamEndOrAPause) {
    struct Case {
        const char* what;
        int pictures;
        int pauseAfterTurns;
        int lastPicture;
    } cases[] = {
        {"the first picture at or after the range end", 100, -1, 25},
        {"the stream ends before the range end", 10, -1, 9},
        {"paused inside the loop", 100, 5, 6},
    };
    for (const Case& c : cases) {
        Script s;
        s.pictures = c.pictures;
        s.pauseAfterTurns = c.pauseAfterTurns;
        s.clip.TotalFrames = 100;
        s.clip.FrameDurationUs = 40000;
        s.clip.RangeEndUs = 1000000;
        PlaybackWindow playback(s.clip, std::make_unique<ScriptedDecoder>(s),
                                std::make_unique<QuietView>(s));
        s.playback = &playback;
        playback.seek(0);
        playback.play();
        EXPECT_EQ(s.at, c.lastPicture) << c.what;
        EXPECT_FALSE(playback.Playing) << c.what;
        EXPECT_FALSE(playback.timer()->isActive()) << c.what;
        // Play shown again and the controls given back, once each.
        EXPECT_EQ(s.playingShown.back(), false) << c.what;
        EXPECT_EQ(s.locked, (std::vector<bool>{true, false})) << c.what;
    }
}

TEST(PlaybackLoop, AReleasedWindowIsLeftAlone) {
    Script s;
    s.pictures = 100;
    s.clip.TotalFrames = 100;
    s.clip.RangeEndUs = 1000000;
    PlaybackWindow playback(s.clip, std::make_unique<ScriptedDecoder>(s),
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
