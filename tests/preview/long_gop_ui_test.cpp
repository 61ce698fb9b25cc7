// The window's seeks on a clip with x264's default key-frame interval (one key frame in the
// first 10 s): a bar click, the TimeSet dialog's OK and a marker drop each show the first
// picture at or after their time, never the key frame the demuxer landed on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "app/main_window.h"
#include "app/message_box.h"
#include "controls/picture_box.h"
#include "range/bar_layout.h"
#include "range/time_dialog.h"
#include "support/test_support.h"

using namespace kv;

namespace {

constexpr int64_t kFrameUs = 40000; // 25 fps

// The index of the first picture at or after t.
int firstAtOrAfter(int64_t t) {
    return static_cast<int>((t + kFrameUs - 1) / kFrameUs);
}

class LongKeyFrameInterval : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox::setTestMode(true);
        w = new TForm1(StartupPaths{QString::fromStdString(dir.file("Docs")),
                                    QString::fromStdString(dir.file("bin"))});
        ASSERT_TRUE(w->initialised());
        w->createDialogs();
        w->show();
        QApplication::processEvents();
        w->LoadDroppedFiles({QString::fromStdString(test::fixture("longgop.mp4"))});
        ASSERT_GT(w->clip().TotalFrames, 250);
    }
    void TearDown() override {
        delete w.data();
        MessageBox::setTestMode(false);
    }
    int shownIndex() {
        Picture p;
        if (!w->FAVProbe().CopyToBitmap(p)) return -1;
        return test::frameIndexOf(p);
    }
    // The play position follows the picture on show, so Play starts from there.
    void expectPositionOnThePicture() {
        EXPECT_EQ(w->clip().PlayPositionUs, w->FAVProbe().FPicture.PTS);
    }

    test::TempDir dir;
    QPointer<TForm1> w;
};

TEST_F(LongKeyFrameInterval, BarClickTimeSetAndMarkerDropReachTheirTime) {
    // A bar click a third of the way in (about 4 s, inside the first key-frame interval).
    const int x = kBarClickOffset + w->Image9->width() / 3;
    const int64_t frame =
        FrameForMarkerLeft(x, w->Image9->width(), w->clip().TotalFrames, kBarClickOffset);
    const int64_t clickUs = FrameToTime(frame, w->clip().FrameRate);
    ASSERT_GT(clickUs, 1000000);
    w->Image9MouseDown(x);
    EXPECT_EQ(shownIndex(), firstAtOrAfter(clickUs));
    expectPositionOnThePicture();
    EXPECT_LT(w->clip().PlayPositionUs, w->clip().RangeEndUs) << "Play would restart";

    // TimeSet: 00:00:03 to 00:00:07.
    TForm_time* t = w->Form_time;
    t->SS_EDIT->setText("03");
    t->ES_EDIT->setText("07");
    t->Button1->click();
    EXPECT_EQ(w->clip().RangeStartUs, 3000000);
    EXPECT_EQ(shownIndex(), 75);
    expectPositionOnThePicture();

    // The start marker dragged right by 40 pixels and dropped.
    const QPoint g = w->Panel1->mapToGlobal(QPoint(2, 2));
    w->MouseObserved(MouseAction::Press, Qt::LeftButton, g, w->Image3);
    w->MouseObserved(MouseAction::Move, Qt::NoButton, g + QPoint(40, 0), w->Image3);
    w->MouseObserved(MouseAction::Release, Qt::LeftButton, g + QPoint(40, 0), w->Image3);
    const int64_t dropUs = w->clip().RangeStartUs;
    EXPECT_GT(dropUs, 3000000);
    EXPECT_EQ(shownIndex(), firstAtOrAfter(dropUs));
    expectPositionOnThePicture();
}

} // namespace
