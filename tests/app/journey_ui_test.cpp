// Journeys through the real main window (offscreen), as a person uses it: set the range by
// keyboard, play to the video's end and play again, move the range and read the count,
// run a job and cancel it, resize; and Enter in each settings dialog. The clip is the
// generated 4 s, 25 fps one whose frames show their own index.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "app/dialog_test_support.h"
#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "imaging/size_dialog.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "output/format_dialog.h"
#include "range/bar_layout.h"
#include "range/frames_dialog.h"
#include "range/output_count.h"
#include "range/time_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kFrameUs = 40000; // 25 fps

class Journey : public test::MainWindowTest {
protected:
    void SetUp() override {
        switches.turnOn(test::TestSwitches::OverwriteQuestion);
        openWindow();
        useScratchOutputFolder();
        load("clip25.mp4");
        ASSERT_EQ(w->clip().TotalFrames, 100);
    }
    // The frame number the position text shows; -1 when it shows none.
    int shownFrame() const {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("frame (\\d+)$")).match(drive(w).Label13()->text());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The time of the decoder's picture, which the preview shows.
    int64_t pictureTime() { return CurrentPictureTime(w->FAVProbe(), w->clip()); }
    // The strip's width for a time on the current bar.
    int stripFor(int64_t t) {
        return ProgressWidth(t, w->clip().DurationUs, drive(w).Image9()->width());
    }
    // The count the job writes for the range at the window's rate.
    QString expectedCount() {
        return QString::number(ShownPictureCount(w->clip(), w->ImagesPerSecondOr(1.0)));
    }
    int picturesWritten() const {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(outputPics(), ec))
            n += e.path().extension() == ".jpg";
        return n;
    }
};

// Calls `step` from the event loop again and again (inside whatever loop runs) until it
// returns true.
void repeatUntilDone(std::function<bool()> step) {
    QTimer::singleShot(0, [step]() mutable {
        if (!step()) repeatUntilDone(std::move(step));
    });
}

TEST_F(Journey, SetTheRangePlayAgainMoveTheStartRunCancelAndResize) {
    {
        SCOPED_TRACE("TimeSet by keyboard: a one-digit second and Enter");
        TForm_time* t = drive(w).Form_time();
        test::whenActive(t, [t] {
            t->SS_EDIT->setFocus();
            t->SS_EDIT->clear();
            QTest::keyClick(t->SS_EDIT, Qt::Key_2);
            QTest::keyClick(t->SS_EDIT, Qt::Key_Return);
        });
        drive(w).DaxButton8()->clicked();
        EXPECT_FALSE(t->isVisible());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        EXPECT_EQ(w->clip().RangeStartUs, 2000000);
        EXPECT_EQ(shownFrame(), 50);
    }
    {
        SCOPED_TRACE("play to the video's end");
        w->PLAY_BUTTONClick();
        EXPECT_FALSE(drive(w).Playing());
        EXPECT_EQ(shownFrame(), 99);
        ASSERT_LT(pictureTime(), w->clip().RangeEndUs)
            << "the last picture lies before the end point";
        EXPECT_TRUE(drive(w).PLAY_BUTTON()->isVisible());
    }
    {
        SCOPED_TRACE("Play again starts from the start point, at the video's own speed");
        int lowest = 100;
        QElapsedTimer clock;
        int64_t firstMs = -1, lastMs = -1;
        int firstFrame = -1, lastFrame = -1;
        repeatUntilDone([&] {
            if (!drive(w).Playing()) return false;
            lowest = std::min(lowest, shownFrame());
            // Measured from the first picture after the start point, for about a second.
            if (firstMs < 0 && shownFrame() > 50) {
                clock.start();
                firstMs = 0;
                firstFrame = shownFrame();
            } else if (firstMs >= 0 && clock.elapsed() >= 1000) {
                lastMs = clock.elapsed();
                lastFrame = shownFrame();
                return true;
            }
            return false;
        });
        w->PLAY_BUTTONClick();
        EXPECT_EQ(lowest, 50);
        EXPECT_EQ(shownFrame(), 99);
        ASSERT_GE(lastMs, 1000);
        // The picture on show advanced as far as the clock: the video's own speed, not
        // half or twice it. The margin (a quarter of the time) absorbs a busy machine
        // holding back the event loop for a few frames.
        const int64_t advancedMs = (lastFrame - firstFrame) * kFrameUs / 1000;
        EXPECT_NEAR(advancedMs, lastMs - firstMs, (lastMs - firstMs) / 4);
    }
    {
        SCOPED_TRACE("a bar click, then Previous: the count follows the new start point");
        const QString before = drive(w).DaxButton7()->MYText();
        w->Image9MouseDown(kBarClickOffset + drive(w).Image9()->width() / 4);
        w->PREV_BUTTONClick();
        EXPECT_EQ(w->clip().RangeStartUs, 1200000);
        EXPECT_NE(drive(w).DaxButton7()->MYText(), before);
        EXPECT_EQ(drive(w).DaxButton7()->MYText(), expectedCount());
        EXPECT_EQ(w->clip().OutputFrameCount, expectedCount().toInt());
    }
    {
        SCOPED_TRACE("a bar click, then a resize: the strip stays where the picture is");
        w->Image9MouseDown(kBarClickOffset + drive(w).Image9()->width() * 3 / 4);
        const int64_t at = pictureTime();
        w->resize(w->width() + 97, w->height());
        QApplication::processEvents();
        EXPECT_EQ(drive(w).Image_pro()->width(), stripFor(at));
    }
    {
        SCOPED_TRACE("Cancel during a job: nothing new is started after it");
        drive(w).Form_frames()->IPS->setText("10");
        int atCancel = -1;
        repeatUntilDone([&] {
            if (!drive(w).JobRunning() || picturesWritten() < 3) return false;
            atCancel = picturesWritten();
            drive(w).cancel_run()->clicked();
            return true;
        });
        w->RUN_BUTTONClick();
        EXPECT_FALSE(drive(w).JobRunning());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        ASSERT_GE(atCancel, 3);
        // At most the picture that was being written when Cancel came.
        EXPECT_LE(picturesWritten(), atCancel + 1);
        EXPECT_LT(picturesWritten(), w->clip().OutputFrameCount);
    }
    {
        SCOPED_TRACE("after the cancelled job, and after a resize, the strip shows the picture");
        const int64_t at = pictureTime();
        EXPECT_EQ(shownFrame(), static_cast<int>((at + kFrameUs / 2) / kFrameUs));
        EXPECT_EQ(drive(w).Image_pro()->width(), stripFor(at));
        w->resize(w->width() - 60, w->height() + 20);
        QApplication::processEvents();
        EXPECT_EQ(drive(w).Image_pro()->width(), stripFor(at));
    }
}

// Enter presses OK in every settings dialog, from the control the user last worked in.
TEST_F(Journey, EnterAcceptsEachSettingsDialog) {
    struct Case {
        const char* what;
        QWidget* dialog;
        TDaxButton* opener;
        std::function<void()> edit; // leaves the focus where the user typed
        std::function<void()> check;
    };
    TForm_size* size = drive(w).Form_size();
    TForm_frames* frames = drive(w).Form_frames();
    TForm_Format* format = drive(w).Form_Format();
    TForm_time* time = drive(w).Form_time();
    const Case cases[] = {
        {"Size", size, drive(w).DaxButton2(),
         [size] {
             size->RadioButton2->setChecked(true);
             size->pic_width->setFocus();
             size->pic_width->setText("160");
         },
         [this] { EXPECT_EQ(drive(w).DaxButton2()->MYText(), "160 x 120"); }},
        {"Frames", frames, drive(w).DaxButton7(),
         [frames] {
             frames->IPS->setFocus();
             frames->IPS->setText("2");
         },
         [this, frames] {
             EXPECT_EQ(frames->IPS->text(), "2");
             EXPECT_EQ(drive(w).DaxButton7()->MYText(), expectedCount());
         }},
        {"Format", format, drive(w).DaxButton6(),
         [format] {
             format->ComboBox1->setFocus();
             format->ComboBox1->setCurrentIndex(static_cast<int>(PictureFormat::Png));
         },
         [this, format] {
             EXPECT_EQ(format->pictureFormat(), PictureFormat::Png);
             EXPECT_EQ(drive(w).DaxButton6()->MYText(), format->buttonCaption());
         }},
        {"TimeSet", time, drive(w).DaxButton8(),
         [time] {
             time->ES_EDIT->setFocus();
             time->ES_EDIT->setText("03");
         },
         [this] { EXPECT_EQ(w->clip().RangeEndUs, 3000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool pressed = false, leftOpen = false;
        test::whenActive(c.dialog, [&] {
            c.edit();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            pressed = true;
            // A dialog that Enter did not close is closed here, so the test fails and
            // does not hang.
            leftOpen = c.dialog->isVisible();
            if (leftOpen) c.dialog->close();
        });
        c.opener->clicked();
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(leftOpen);
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        c.check();
    }
}

// Tab reaches the Format dialog's quality bar, and the arrow keys move it.
TEST_F(Journey, TabReachesTheFormatQualityBar) {
    TForm_Format* format = drive(w).Form_Format();
    int before = -1, after = -1;
    test::whenActive(format, [&] {
        format->ComboBox1->setCurrentIndex(static_cast<int>(PictureFormat::Jpeg));
        format->ComboBox1->setFocus();
        for (int i = 0; i < 10 && QApplication::focusWidget() != format->jpeg_quality; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == format->jpeg_quality) {
            before = format->jpeg_quality->value();
            QTest::keyClick(format->jpeg_quality, Qt::Key_Left);
            after = format->jpeg_quality->value();
        }
        format->Button2->click();
    });
    drive(w).DaxButton6()->clicked();
    ASSERT_GE(before, 0) << "Tab never reached the quality bar";
    EXPECT_EQ(after, before - 1);
}

} // namespace
