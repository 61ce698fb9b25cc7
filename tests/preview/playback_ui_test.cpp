// Playback, seeking, stepping and the position bar of the main window, on the generated
// 4 s 25 fps clip whose frames show their own index.
#include <gtest/gtest.h>

#include <QApplication>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "range/bar_layout.h"
#include "range/time_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

class Playback : public test::MainWindowTest {
protected:
    void SetUp() override {
        open("clip25.mp4");
        ASSERT_EQ(w->clip().TotalFrames, 100);
    }
    // The main window with a fixture loaded.
    void open(const char* clip) {
        openWindow();
        load(clip);
    }
    // The frame index of the decoder's current picture.
    int shownIndex() {
        Picture p;
        if (!w->FAVProbe().CopyToBitmap(p)) return -1;
        return test::frameIndexOf(p);
    }
};

TEST_F(Playback, SeekShowsTheFirstPictureAtOrAfterTheTarget) {
    EXPECT_TRUE(w->MYSeek(2500000));
    EXPECT_EQ(shownIndex(), 63);
    EXPECT_TRUE(w->MYSeek(1000000));
    EXPECT_EQ(shownIndex(), 25);
    EXPECT_TRUE(w->MYSeek(0));
    EXPECT_EQ(shownIndex(), 0);
    // Beyond the end: the last picture.
    EXPECT_TRUE(w->MYSeek(9000000));
    EXPECT_EQ(shownIndex(), 99);
}

TEST_F(Playback, HeldEscapeCutsAForwardSeekShort) {
    w->FormKeyDown(Qt::Key_Escape);
    EXPECT_TRUE(drive(w).EscapeHeld());
    EXPECT_FALSE(w->MYSeek(3800000));
    w->FormKeyUp(Qt::Key_Escape);
    EXPECT_FALSE(drive(w).EscapeHeld());
    EXPECT_TRUE(w->MYSeek(3800000));
    EXPECT_EQ(shownIndex(), 95);
}

TEST_F(Playback, PlayRunsToTheEndPointAndStopsThere) {
    w->clip().RangeEndUs = 1000000;
    w->PLAY_BUTTONClick();
    EXPECT_FALSE(drive(w).Playing());
    EXPECT_FALSE(drive(w).Timer1()->isActive());
    EXPECT_EQ(w->FAVProbe().FPicture.PTS, 1000000);
    EXPECT_EQ(shownIndex(), 25);
    EXPECT_TRUE(drive(w).PLAY_BUTTON()->isVisible());
    EXPECT_FALSE(drive(w).PAUSE_BUTTON()->isVisible());
    for (TDaxButton* b : {drive(w).PREV_BUTTON(), drive(w).NEXT_BUTTON(), drive(w).RUN_BUTTON(),
                          drive(w).CAP_BUTTON(), drive(w).DaxButton8()})
        EXPECT_TRUE(b->isEnabled());
    // Play again at the end point: back to the start point first, then to the end again.
    w->PLAY_BUTTONClick();
    EXPECT_EQ(shownIndex(), 25);
}

TEST_F(Playback, PauseFromInsideTheLoop) {
    int turns = 0;
    bool sawPlaying = false;
    // Runs nested in the play loop's event processing.
    std::function<void()> tick = [&] {
        if (++turns == 5) {
            sawPlaying = drive(w).Playing() && drive(w).PAUSE_BUTTON()->isVisible() &&
                         !drive(w).NEXT_BUTTON()->isEnabled() && drive(w).Timer1()->isActive();
            w->PAUSE_BUTTONClick();
        } else {
            QTimer::singleShot(0, tick);
        }
    };
    QTimer::singleShot(0, tick);
    w->PLAY_BUTTONClick();
    EXPECT_TRUE(sawPlaying);
    EXPECT_FALSE(drive(w).Playing());
    const int at = shownIndex();
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 99);
    EXPECT_TRUE(drive(w).NEXT_BUTTON()->isEnabled());
    // Space plays and pauses the same way; Stop goes back to the start point.
    w->STOP_BUTTONClick();
    EXPECT_EQ(shownIndex(), 0);
}

TEST_F(Playback, ClosingDuringPlaybackEndsTheLoopFirst) {
    w->setAttribute(Qt::WA_DeleteOnClose);
    QTimer::singleShot(0, w.data(), [this] { w->close(); });
    w->PLAY_BUTTONClick();
    for (int i = 0; i < 50 && w; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    EXPECT_TRUE(w.isNull());
}

TEST_F(Playback, PreviousAndNextMoveTheRange) {
    // Right after loading: Previous does nothing, Next finds the end of the stream.
    w->PREV_BUTTONClick();
    EXPECT_EQ(w->clip().RangeStartUs, 0);
    const int64_t end = w->clip().RangeEndUs;
    w->NEXT_BUTTONClick();
    EXPECT_EQ(w->clip().RangeEndUs, end);

    // End point at 2 s: the first Next lands on the key frame there, the next one steps on.
    w->clip().RangeEndUs = 2000000;
    w->clip().AtEndPoint = false;
    w->NEXT_BUTTONClick();
    EXPECT_EQ(w->clip().RangeEndUs, 2000000);
    w->NEXT_BUTTONClick();
    EXPECT_EQ(w->clip().RangeEndUs, 2040000);
    EXPECT_EQ(drive(w).Label12()->text(), "End point: 00:00:02");

    // Start point 2.5 s: Previous moves it back by 0.8 s and shows that picture.
    w->clip().RangeStartUs = 2500000;
    w->clip().RangeEndUs = 4000000;
    w->PREV_BUTTONClick();
    EXPECT_EQ(w->clip().RangeStartUs, 1700000);
    EXPECT_EQ(shownIndex(), 43);
    EXPECT_EQ(drive(w).Label9()->text(), "Start point: 00:00:01");
    // The marker stands for frame 42 (1.7 s x 25 = 42.5, rounded to even).
    EXPECT_EQ(drive(w).Panel1()->x(),
              8 + static_cast<int>(std::nearbyint(42 * (drive(w).Image9()->width() / 100.0))));
}

TEST_F(Playback, DraggingTheMarkersSetsTheRange) {
    const QPoint g = drive(w).Panel1()->mapToGlobal(QPoint(2, 2));
    w->MouseObserved(MouseAction::Press, Qt::LeftButton, g, drive(w).Image3());
    w->MouseObserved(MouseAction::Move, Qt::NoButton, g + QPoint(-50, 0), drive(w).Image3());
    EXPECT_EQ(drive(w).Panel1()->x(), 8); // not below 8
    w->MouseObserved(MouseAction::Release, Qt::LeftButton, g + QPoint(-50, 0), drive(w).Image3());
    // Far left: 1 microsecond, shown as 00:00:00.
    EXPECT_EQ(w->clip().RangeStartUs, 1);
    EXPECT_EQ(drive(w).Label9()->text(), "Start point: 00:00:00");

    // The end marker dragged onto the start marker stops 10 pixels right of it: both
    // stand for the same frame, and the range of that one instant gives its one picture.
    const QPoint e = drive(w).Panel2()->mapToGlobal(QPoint(2, 2));
    w->MouseObserved(MouseAction::Press, Qt::LeftButton, e, drive(w).Image4());
    w->MouseObserved(MouseAction::Move, Qt::NoButton, e - QPoint(2000, 0), drive(w).Image4());
    EXPECT_EQ(drive(w).Panel2()->x(), drive(w).Panel1()->x() + 10);
    w->MouseObserved(MouseAction::Release, Qt::LeftButton, e - QPoint(2000, 0), drive(w).Image4());
    EXPECT_EQ(w->clip().RangeEndUs, 1);
    EXPECT_EQ(w->clip().OutputFrameCount, 1);
    EXPECT_EQ(drive(w).DaxButton7()->MYText(), "1");
    EXPECT_TRUE(w->clip().AtEndPoint);
}

TEST_F(Playback, BarClickSeeksWithoutTouchingTheRange) {
    w->Image9MouseDown(5);
    EXPECT_EQ(shownIndex(), 0);
    const int x = 6 + drive(w).Image9()->width() / 2; // the middle: frame 50
    w->Image9MouseDown(x);
    EXPECT_EQ(shownIndex(), 50);
    EXPECT_EQ(w->clip().RangeStartUs, 0);
    EXPECT_EQ(drive(w).Image_pro()->width(), drive(w).Image9()->width() / 2);
}

TEST_F(Playback, ResizeRelaysTheBarFromTheStoredTimes) {
    w->clip().RangeStartUs = 2000000;
    w->clip().PositionUs = 2000000;
    w->resize(1203, 669);
    QApplication::processEvents();
    const int bar = drive(w).Image9()->width();
    EXPECT_EQ(bar, 1203 - 34);
    // Halves round to even: 50 x 11.69 = 584.5 -> 584.
    EXPECT_EQ(drive(w).Panel1()->x(), 8 + static_cast<int>(std::nearbyint(50 * (bar / 100.0))));
    EXPECT_EQ(drive(w).Panel2()->x(), 18 + bar);
    EXPECT_EQ(drive(w).Image_pro()->width(), static_cast<int>(std::nearbyint(bar / 2.0)));
}

// The window's seeks on a clip with x264's default key-frame interval (one key frame in the
// first 10 s): a bar click, the TimeSet dialog's OK and a marker drop each show the first
// picture at or after their time, never the key frame the demuxer landed on.
class LongKeyFrameInterval : public Playback {
protected:
    void SetUp() override {
        open("longgop.mp4");
        ASSERT_GT(w->clip().TotalFrames, 250);
    }
    // The index of the first picture at or after t (25 fps).
    static int firstAtOrAfter(int64_t t) { return static_cast<int>((t + 39999) / 40000); }
    // The play position follows the picture on show, so Play starts from there.
    void expectPositionOnThePicture() {
        EXPECT_EQ(w->clip().PlayPositionUs, w->FAVProbe().FPicture.PTS);
    }
};

TEST_F(LongKeyFrameInterval, BarClickTimeSetAndMarkerDropReachTheirTime) {
    // A bar click a third of the way in (about 4 s, inside the first key-frame interval).
    const int x = kBarClickOffset + drive(w).Image9()->width() / 3;
    const int64_t frame =
        FrameForMarkerLeft(x, drive(w).Image9()->width(), w->clip().TotalFrames, kBarClickOffset);
    const int64_t clickUs = FrameToTime(frame, w->clip().FrameRate);
    ASSERT_GT(clickUs, 1000000);
    w->Image9MouseDown(x);
    EXPECT_EQ(shownIndex(), firstAtOrAfter(clickUs));
    expectPositionOnThePicture();
    EXPECT_LT(w->clip().PlayPositionUs, w->clip().RangeEndUs) << "Play would restart";

    // TimeSet: 00:00:03 to 00:00:07.
    TForm_time* t = drive(w).Form_time();
    t->SS_EDIT->setText("03");
    t->ES_EDIT->setText("07");
    t->Button1->click();
    EXPECT_EQ(w->clip().RangeStartUs, 3000000);
    EXPECT_EQ(shownIndex(), 75);
    expectPositionOnThePicture();

    // The start marker dragged right by 40 pixels and dropped.
    const QPoint g = drive(w).Panel1()->mapToGlobal(QPoint(2, 2));
    w->MouseObserved(MouseAction::Press, Qt::LeftButton, g, drive(w).Image3());
    w->MouseObserved(MouseAction::Move, Qt::NoButton, g + QPoint(40, 0), drive(w).Image3());
    w->MouseObserved(MouseAction::Release, Qt::LeftButton, g + QPoint(40, 0), drive(w).Image3());
    const int64_t dropUs = w->clip().RangeStartUs;
    EXPECT_GT(dropUs, 3000000);
    EXPECT_EQ(shownIndex(), firstAtOrAfter(dropUs));
    expectPositionOnThePicture();
}

} // namespace

// Files of the second ring in the window: a WebM written live (no stated length), AVI
// files (read again from their start) and a WTV recording (its stated length is its last
// picture's time from zero) load with their length, show their first picture
// whole, and seek and step like any other.
TEST_F(Playback, LiveWebmAndAviLoadAndPreviewFromTheirStart) {
    struct Case {
        const char* clip;
        int64_t durationUs;
        int64_t seekUs;
        int atSeek; // the first frame at or after the seek
    } cases[] = {
        {"live.webm", 3000000, 1500000, 38},    {"avi_asp.avi", 13000000, 12100000, 303},
        {"avi_h264.avi", 3000000, 2000000, 50}, {"flv_h264.flv", 3000000, 1000000, 25},
        {"wtv_late.wtv", 2000000, 1000000, 25}, // a recording from 7 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        load(c.clip);
        EXPECT_EQ(w->clip().DurationUs, c.durationUs);
        EXPECT_EQ(w->clip().RangeEndUs, c.durationUs);
        EXPECT_EQ(shownIndex(), 0) << "the first picture, whole";
        EXPECT_TRUE(w->MYSeek(c.seekUs));
        EXPECT_EQ(shownIndex(), c.atSeek);
        EXPECT_TRUE(w->MYSeek(0));
        EXPECT_EQ(shownIndex(), 0) << "back at the start";
    }
}
