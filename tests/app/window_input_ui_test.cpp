// The main window from the keyboard and the mouse: Tab walks the picture buttons with a
// visible focus mark and Space presses the one reached; the position bar takes clicks
// over a band taller than its drawing, on the played part as on the rest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/message_box.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"

using namespace kv;

namespace {

struct LoadedWindow {
    test::TempDir dir;
    test::TestSwitches switches;
    TForm1 w{StartupPaths{QString::fromStdString(dir.file("Documents")),
                          QString::fromStdString(dir.file("bin"))}};
    LoadedWindow() {
        w.show();
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
        w.LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        // The caption names the file; the window carries the program's icon.
        EXPECT_EQ(w.windowTitle(), QStringLiteral("clip25.mp4 \u2014 Kestrova"));
        EXPECT_FALSE(w.windowIcon().isNull());
    }
};

TEST(WindowInput, TabReachesConvertAndSpacePressesIt) {
    LoadedWindow f;
    TForm1& w = f.w;
    QSignalSpy runs(w.RUN_BUTTON, &TDaxButton::clicked);
    QStringList visited;
    for (int i = 0; i < 30 && QApplication::focusWidget() != w.RUN_BUTTON; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                        Qt::Key_Tab);
        if (auto* b = qobject_cast<TDaxButton*>(QApplication::focusWidget())) {
            visited << b->objectName();
            EXPECT_TRUE(b->keyboardFocused()) << b->objectName().toStdString();
            EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        }
    }
    ASSERT_EQ(QApplication::focusWidget(), w.RUN_BUTTON) << visited.join(" ").toStdString();
    // The transport and setting buttons come on the way, in the window's order.
    EXPECT_LT(visited.indexOf("PLAY_BUTTON"), visited.indexOf("DaxButton2"));
    EXPECT_LT(visited.indexOf("DaxButton6"), visited.indexOf("RUN_BUTTON"));

    // Space presses the focused button instead of starting playback.
    MessageBox::setTestMode(true);
    QTest::keyClick(w.RUN_BUTTON, Qt::Key_Space);
    EXPECT_EQ(runs.count(), 1);
    EXPECT_FALSE(w.Playing);
}

TEST(WindowInput, TheBarTakesClicksAboveItsDrawingOverThePlayedPart) {
    LoadedWindow f;
    TForm1& w = f.w;
    const int bar = w.Image9->width();
    w.Image9MouseDown(bar * 3 / 4);
    ASSERT_GT(w.Image_pro->width(), bar / 2);

    // Four pixels above the drawn line and a quarter along: inside the played part.
    const QPoint at(w.Image9->x() + bar / 4, w.Image9->y() + w.Image9->height() / 2 - 5);
    QWidget* target = w.Panel5->childAt(at);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w.Panel5, at));
    // The strip now ends near the click (the bar counts from its click offset and whole
    // frames).
    EXPECT_NEAR(w.Image_pro->width(), bar / 4, 16);
    EXPECT_GE(w.Image9->height(), 12);
}

} // namespace
