// Loading the generated media into the main window offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

// Loads files by the fixture's helper, by a simulated drop or through the Open button with a
// prepared file dialog answer, then compares the window's clip state with what its controls show.
// Message boxes are read back as recorded texts, which pile up until clearShown, so tests that
// expect a certain failure message clear them just before the load. The cases cover good files,
// refused files, sound without a picture, and what a further load resets or leaves alone.
class LoadVideo : public test::MainWindowTest {
protected:
    QStringList messages() const { return MessageBox::shownTexts(); }
};

// The facts must agree with each other: 4 s at 25 frames per second gives 100 frames of 1,000,000
// / 25 = 40,000 microseconds each. The range starts out as the whole clip, and the output count of
// 4 fits one picture for each second.
TEST_F(LoadVideo, FactsLabelsAndControls) {
    load("clip25.mp4");
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const ClipState& c = w->clip();
    EXPECT_EQ(c.VideoWidth, 320);
    EXPECT_EQ(c.VideoHeight, 240);
    EXPECT_DOUBLE_EQ(c.AspectRatio, 320.0 / 240.0);
    EXPECT_EQ(c.FrameRate, 25);
    EXPECT_EQ(c.DurationUs, 4000000);
    EXPECT_EQ(c.TotalFrames, 100);
    EXPECT_EQ(c.FrameDurationUs, 40000);
    EXPECT_EQ(c.RangeStartUs, 0);
    EXPECT_EQ(c.RangeEndUs, 4000000);
    EXPECT_EQ(c.OutputFrameCount, 4);
    EXPECT_EQ(drive(w).Label8()->text(), "Original Info: 00:00:04 / 320 x 240 / 25 FPS");
    EXPECT_EQ(drive(w).Label12()->text(), "End point: 00:00:04");
    EXPECT_EQ(drive(w).DaxButton2()->MYText(), "320 x 240");
    EXPECT_EQ(drive(w).DaxButton7()->MYText(), "4");
    EXPECT_EQ(drive(w).path()->text(), QString::fromStdString(test::fixture("clip25.mp4")));
    // PAUSE_BUTTON and PREV_BUTTON are left out here; the test of a failure after a loaded video
    // checks them.
    for (TDaxButton* b : {drive(w).PLAY_BUTTON(), drive(w).STOP_BUTTON(), drive(w).NEXT_BUTTON(),
                          drive(w).CAP_BUTTON(), drive(w).DaxButton2(), drive(w).DaxButton5(),
                          drive(w).DaxButton8(), drive(w).RUN_BUTTON(), drive(w).OPEN_BUTTON()})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(drive(w).Image9()->isVisible());
    EXPECT_TRUE(drive(w).Panel1()->isVisible());
    EXPECT_EQ(drive(w).Panel1()->x(), 8);
    // Panel2 begins exactly where the bar ends. The strip below has no width yet, as the clip
    // stands at its start.
    EXPECT_EQ(drive(w).Panel2()->x(), drive(w).Image9()->x() + drive(w).Image9()->width());
    EXPECT_EQ(drive(w).Image_pro()->width(), 0);
    // The first picture is on the display, letterboxed: 320x240 in 903x446.
    EXPECT_EQ(w->FBitmap().width(), 903);
    EXPECT_EQ(w->FBitmap().bytesPerPixel(), 4);
}

// No video has been loaded before these cases, so Play has to stay disabled and the frame count
// has to remain 0 through all three, while Open stays usable for another try.
TEST_F(LoadVideo, FailuresShowTheProgramsMessage) {
    struct Case {
        const char* file;
    } cases[] = {{"random.mp4"}, {"concat.mp4"}, {"no-such-file.mp4"}};
    for (const auto& c : cases) {
        MessageBox::clearShown();
        w->LoadDroppedFiles({QString::fromStdString((test::fixtureDir() / c.file).string())});
        // Asserted rather than expected, because front() on an empty list is undefined.
        ASSERT_EQ(messages().size(), 1) << c.file;
        EXPECT_EQ(messages().front(), "Fail to recognize the video format!") << c.file;
        EXPECT_TRUE(drive(w).path()->text().isEmpty());
        EXPECT_TRUE(drive(w).OPEN_BUTTON()->isEnabled());
        EXPECT_FALSE(drive(w).PLAY_BUTTON()->isEnabled());
    }
    EXPECT_EQ(w->clip().TotalFrames, 0);
}

TEST_F(LoadVideo, AFailureAfterALoadedVideoKeepsOrLocksTheTransport) {
    // A file the decoder cannot open leaves the transport as it was; one it opens whose
    // facts describe no video (a still picture: no duration) disables it. Either way Open
    // works again.
    struct Case {
        const char* file;
        bool transportEnabled;
    } cases[] = {{"random.mp4", true}, {"still.png", false}};
    for (const auto& c : cases) {
        // Loads a good video again for each case, so that both start with an enabled transport and
        // not with what the previous failure left.
        load("clip25.mp4");
        ASSERT_TRUE(drive(w).PLAY_BUTTON()->isEnabled());
        MessageBox::clearShown();
        w->LoadDroppedFiles({QString::fromStdString((test::fixtureDir() / c.file).string())});
        EXPECT_EQ(messages(), QStringList{"Fail to recognize the video format!"}) << c.file;
        // The path is emptied in both cases, even where the transport stays enabled.
        EXPECT_TRUE(drive(w).path()->text().isEmpty()) << c.file;
        EXPECT_TRUE(drive(w).OPEN_BUTTON()->isEnabled()) << c.file;
        for (TDaxButton* b :
             {drive(w).PLAY_BUTTON(), drive(w).PAUSE_BUTTON(), drive(w).STOP_BUTTON(),
              drive(w).PREV_BUTTON(), drive(w).NEXT_BUTTON(), drive(w).CAP_BUTTON()})
            EXPECT_EQ(b->isEnabled(), c.transportEnabled)
                << c.file << " " << b->objectName().toStdString();
    }
}

// Sound alone is accepted without a message. The missing picture is marked by a size of -1, not 0,
// and the rate is 1, which keeps the frame count above zero and a division by the rate defined.
TEST_F(LoadVideo, AudioOnlyFileLoadsWithoutPicture) {
    load("audio.wav");
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(w->clip().VideoWidth, -1);
    EXPECT_EQ(w->clip().VideoHeight, -1);
    EXPECT_EQ(w->clip().FrameRate, 1);
    EXPECT_EQ(w->clip().TotalFrames, 2);
}

TEST_F(LoadVideo, ASecondVideoResetsRangeAndEffect) {
    load("clip25.mp4");
    drive(w).DaxButton5()->setMYText("Invert");
    // One second also lies inside the next clip's two, so merely limiting the old start to the new
    // length would leave it in place; only a real reset gives 0.
    w->clip().RangeStartUs = 1000000;
    load("clip60.mp4");
    EXPECT_EQ(drive(w).DaxButton5()->MYText(), "None");
    EXPECT_EQ(w->clip().RangeStartUs, 0);
    EXPECT_EQ(w->clip().RangeEndUs, 2000000);
    // The expected rate is 25 for this clip too, whatever the number in its name.
    EXPECT_EQ(w->clip().FrameRate, 25);
    EXPECT_EQ(drive(w).DaxButton2()->MYText(), "320 x 240");
}

TEST_F(LoadVideo, OpenDialogCancelChangesNothing) {
    // A null string stands for a cancelled dialog. It has to be set before the click, which asks
    // for the file at once.
    FileDialogs::setNextAnswer(QString());
    w->OPEN_BUTTONClick();
    EXPECT_EQ(FileDialogs::lastFilters().size(), 8);
    EXPECT_EQ(FileDialogs::lastSelected(), 6);
    // The prompt is still there, so a cancel does not empty the path as a failed load does.
    EXPECT_EQ(drive(w).path()->text(), "Please click the right \"Load\" button to add your video.");
    // The same button then loads a file, which shows that the cancel left it working.
    FileDialogs::setNextAnswer(QString::fromStdString(test::fixture("clip25.mp4")));
    w->OPEN_BUTTONClick();
    EXPECT_EQ(w->clip().TotalFrames, 100);
}

TEST_F(LoadVideo, OnlyTheFirstDroppedFileLoads) {
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip60.mp4")),
                         QString::fromStdString(test::fixture("clip25.mp4")),
                         QString::fromStdString(test::fixture("audio.wav"))});
    // The length tells the clips apart: 2,000,000 belongs to clip60, while clip25 would give
    // 4,000,000 had it been loaded after or instead of it.
    EXPECT_EQ(w->clip().DurationUs, 2000000);
}

} // namespace
