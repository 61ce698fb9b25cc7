// Run without a usable images-per-second value says why and starts nothing. Run's first
// seek on a clip with x264's default key-frame interval, where reaching the
// start point decodes a few hundred pictures and lets events run between them: the job
// already counts as running and the controls are locked, so a Space, a bar click or a
// click on the preview in that time changes nothing, and the job starts from the picture
// at the start point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// The frame index a written picture shows.
int frameIndexIn(const fs::path& file) {
    TFFDecoder reader;
    if (!reader.LoadFile(file.string()) || !reader.Decode()) return -1;
    Picture p;
    reader.CopyToBitmap(p);
    return test::frameIndexOf(p);
}

class JobStart : public test::MainWindowTest {};

TEST_F(JobStart, NoRateSaysWhyAndStartsNothing) {
    useScratchOutputFolder();
    load("clip25.mp4");
    const QString header = "Please set how many images to take per second.\r";
    const struct {
        const char* typed;
        const char* reason;
    } cases[] = {
        {"", "The Images Per Second field is empty."},
        {"0", "The Images Per Second field holds 0."},
        {"0.0", "The Images Per Second field holds 0."},
        {"1..2", "The Images Per Second field holds \"1..2\", which is not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MessageBox::clearShown();
        drive(w).Form_frames()->IPS->setText(c.typed);
        w->RUN_BUTTONClick();
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{header + c.reason});
        EXPECT_FALSE(fs::exists(outputPics()));
        EXPECT_TRUE(drive(w).RUN_BUTTON()->isVisible());
    }
}

TEST_F(JobStart, InputDuringTheFirstSeekLeavesTheJobsFirstPictureAlone) {
    useScratchOutputFolder();
    load("longgop.mp4");
    ASSERT_EQ(w->clip().FrameRate, 25);
    ASSERT_GE(w->clip().DurationUs, 12000000);
    // 9 s to 12 s: the seek to 9 s decodes forward from the key frame at 0.
    w->clip().RangeStartUs = 9000000;
    w->clip().RangeEndUs = 12000000;
    w->RecountOutputFrames();

    bool ranInsideTheSeek = false, locked = false;
    QTimer::singleShot(0, [&] {
        ranInsideTheSeek = w->FAVProbe().FPicture.PTS < 9000000;
        locked = drive(w).JobRunning() && !drive(w).PLAY_BUTTON()->isEnabled() &&
                 drive(w).cancel_run()->isVisible();
        // A click on the bar past the start point, Space, and a click on the preview.
        const QPoint bar(drive(w).Image9()->width() * 7 / 8, drive(w).Image9()->height() / 2);
        QTest::mouseClick(drive(w).Image9(), Qt::LeftButton, {}, bar);
        QTest::keyClick(drive(w).Display(), Qt::Key_Space);
        QTest::mouseClick(drive(w).Display(), Qt::LeftButton, {},
                          drive(w).Display()->rect().center());
    });
    w->RUN_BUTTONClick();

    ASSERT_TRUE(ranInsideTheSeek) << "the input came after the seek; the test shows nothing";
    EXPECT_TRUE(locked);
    EXPECT_FALSE(drive(w).Playing());
    EXPECT_FALSE(drive(w).JobRunning());
    // The first picture at or after 9 s, then one a second.
    const fs::path pics = outputPics();
    EXPECT_EQ(frameIndexIn(pics / "longgop0.jpg"), 225);
    EXPECT_EQ(frameIndexIn(pics / "longgop1.jpg"), 250);
    EXPECT_EQ(frameIndexIn(pics / "longgop2.jpg"), 275);
}

// Cancel during that seek ends it at once: no picture is written and nothing is asked.
TEST_F(JobStart, CancelDuringTheFirstSeekEndsItWithoutAJob) {
    useScratchOutputFolder();
    load("longgop.mp4");
    w->clip().RangeStartUs = 9000000;
    w->clip().RangeEndUs = 12000000;
    int64_t cancelledAt = kNoTime;
    QTimer::singleShot(0, [&] {
        cancelledAt = w->FAVProbe().FPicture.PTS;
        drive(w).cancel_run()->clicked();
    });
    w->RUN_BUTTONClick();

    ASSERT_LT(cancelledAt, 9000000) << "the cancel came after the seek; the test shows nothing";
    // The seek stopped soon after the cancel, far short of the start point.
    EXPECT_LT(w->FAVProbe().FPicture.PTS, 9000000);
    EXPECT_FALSE(drive(w).JobRunning());
    EXPECT_TRUE(drive(w).RUN_BUTTON()->isVisible());
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_FALSE(fs::exists(outputPics()));
}

} // namespace
