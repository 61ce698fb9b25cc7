// The dialogs wired into the main window: a loaded video reaches the Frames dialog, the
// rate reaches the count, and the TimeSet dialog's OK reaches the range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/message_box.h"
#include "range/frames_dialog.h"
#include "range/time_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

class Wiring : public test::MainWindowTest {};

TEST_F(Wiring, FramesDialogFollowsTheLoadedVideoAndTheRate) {
    load("clip25.mp4");
    auto* ips = drive(w).Form_frames()->findChild<QLineEdit*>("IPS");
    ASSERT_NE(ips, nullptr);
    EXPECT_EQ(ips->text(), "1");
    EXPECT_EQ(drive(w).DaxButton7()->MYText(), "4");
    ips->setText("2");
    // The count follows at once; the button only on OK, but a recount sets it too.
    EXPECT_EQ(w->clip().OutputFrameCount, 8);
    w->RecountOutputFrames();
    EXPECT_EQ(drive(w).DaxButton7()->MYText(), "8");
    ips->setText("inf");
    EXPECT_EQ(w->ImagesPerSecondOr(1.0), 1.0);
}

TEST_F(Wiring, TimeSetOkMovesTheMarkersTheStripTheLabelsAndTheCount) {
    load("clip25.mp4");
    ASSERT_EQ(w->clip().TotalFrames, 100);
    const int startMarker = drive(w).Panel1()->x();
    const int endMarker = drive(w).Panel2()->x();
    drive(w).Form_time()->SS_EDIT->setText("01");
    drive(w).Form_time()->ES_EDIT->setText("03");
    drive(w).Form_time()->Button1->click();
    EXPECT_EQ(w->clip().RangeStartUs, 1000000);
    EXPECT_EQ(w->clip().RangeEndUs, 3000000);
    EXPECT_GT(drive(w).Panel1()->x(), startMarker);
    EXPECT_LT(drive(w).Panel2()->x(), endMarker);
    // The strip stands at the start point, a quarter of the bar.
    EXPECT_NEAR(drive(w).Image_pro()->width(), drive(w).Image9()->width() / 4, 1);
    EXPECT_EQ(drive(w).Label9()->text(), "Start point: 00:00:01");
    EXPECT_EQ(drive(w).Label12()->text(), "End point: 00:00:03");
    // 1, 2 and 3 s: the range's end lies inside the 4 s video and counts.
    EXPECT_EQ(w->clip().OutputFrameCount, 3);
    EXPECT_EQ(drive(w).DaxButton7()->MYText(), "3");
}
