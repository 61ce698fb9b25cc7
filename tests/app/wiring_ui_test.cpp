// The dialogs wired into the main window: a loaded video reaches the Frames dialog, the
// rate reaches the count, and the TimeSet dialog's OK reaches the range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "app/main_window.h"
#include "app/message_box.h"
#include "controls/dax_button.h"
#include "range/frames_dialog.h"
#include "support/test_support.h"

using namespace kv;

TEST(Wiring, FramesDialogFollowsTheLoadedVideoAndTheRate) {
    test::TempDir dir;
    MessageBox::setTestMode(true);
    TForm1 w(StartupPaths{QString::fromStdString(dir.file("Docs")),
                          QString::fromStdString(dir.file("bin"))});
    ASSERT_TRUE(w.initialised());
    w.createDialogs();
    w.show();
    w.LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    auto* ips = w.Form_frames->findChild<QLineEdit*>("IPS");
    ASSERT_NE(ips, nullptr);
    EXPECT_EQ(ips->text(), "1");
    EXPECT_EQ(w.DaxButton7->MYText(), "4");
    ips->setText("2");
    // The count follows at once; the button only on OK, but a recount sets it too.
    EXPECT_EQ(w.clip().OutputFrameCount, 8);
    w.RecountOutputFrames();
    EXPECT_EQ(w.DaxButton7->MYText(), "8");
    ips->setText("inf");
    EXPECT_EQ(w.ImagesPerSecondOr(1.0), 1.0);
    MessageBox::setTestMode(false);
}
