// The main window from the keyboard and the mouse: Tab walks the picture buttons with a
// visible focus mark and Space presses the one reached; the window's keys (stepping, the
// range's ends, loading, help, quitting) act through the real window; every picture button
// names itself in a tool tip; a click on the empty preview loads; the position bar takes
// clicks over a band taller than its drawing, on the played part as on the rest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "preview/display_widget.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

// Opens the main window with clip25.mp4 loaded, so a test starts from its first picture. The
// member order matters: w takes its two paths from dir and is destroyed before dir and switches.
// The checks in the constructor are EXPECT, because an ASSERT returns from its function and can't
// be used in a constructor.
struct LoadedWindow {
    test::TempDir dir;
    test::TestSwitches switches;
    TForm1 w{StartupPaths{QString::fromStdString(dir.file("Documents")),
                          QString::fromStdString(dir.file("bin"))}};
    LoadedWindow() {
        w.show();
        // focusWidget() answers for the active window, so the Tab test needs this one made active.
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
        w.LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        // The caption names the file; the window carries the program's icon.
        EXPECT_EQ(w.windowTitle(), QStringLiteral("clip25.mp4 \u2014 Kestrova"));
        EXPECT_FALSE(w.windowIcon().isNull());
    }
};

// Sends Tab to whatever holds the focus, one press per round, and notes each TDaxButton reached;
// stops on other kinds of widget are passed over unrecorded. The spy is connected before the first
// key, so a press of RUN_BUTTON on the way would count too and break the expected single click.
TEST(WindowInput, TabReachesConvertAndSpacePressesIt) {
    LoadedWindow f;
    TForm1& w = f.w;
    QSignalSpy runs(drive(w).RUN_BUTTON(), &TDaxButton::clicked);
    QStringList visited;
    // The limit of 30 presses ends the loop when the focus never gets to RUN_BUTTON; the ASSERT
    // after it then prints the buttons visited.
    for (int i = 0; i < 30 && QApplication::focusWidget() != drive(w).RUN_BUTTON(); ++i) {
        // Before anything has the focus there is no widget to send the key to, so the window
        // itself gets it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                        Qt::Key_Tab);
        if (auto* b = qobject_cast<TDaxButton*>(QApplication::focusWidget())) {
            visited << b->objectName();
            EXPECT_TRUE(b->keyboardFocused()) << b->objectName().toStdString();
            EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        }
    }
    ASSERT_EQ(QApplication::focusWidget(), drive(w).RUN_BUTTON())
        << visited.join(" ").toStdString();
    // The transport and setting buttons come on the way, in the window's order.
    EXPECT_LT(visited.indexOf("PLAY_BUTTON"), visited.indexOf("DaxButton2"));
    EXPECT_LT(visited.indexOf("DaxButton6"), visited.indexOf("RUN_BUTTON"));

    // Space presses the focused button instead of starting playback.
    MessageBox::setTestMode(true);
    QTest::keyClick(drive(w).RUN_BUTTON(), Qt::Key_Space);
    EXPECT_EQ(runs.count(), 1);
    EXPECT_FALSE(drive(w).Playing());
}

// Moves the position to three quarters, then clicks at one quarter. On a bar 400 wide the strip
// must first be wider than 200, the click lands at 100, and the strip must come back to between 84
// and 116.
TEST(WindowInput, TheBarTakesClicksAboveItsDrawingOverThePlayedPart) {
    LoadedWindow f;
    TForm1& w = f.w;
    const int bar = drive(w).Image9()->width();
    w.Image9MouseDown(bar * 3 / 4);
    // Without this the click could fall on the unplayed part and the test would no longer cover
    // the strip.
    ASSERT_GT(drive(w).Image_pro()->width(), bar / 2);

    // Four pixels above the drawn line and a quarter along: inside the played part.
    const QPoint at(drive(w).Image9()->x() + bar / 4,
                    drive(w).Image9()->y() + drive(w).Image9()->height() / 2 - 5);
    // childAt gives the topmost visible child at that point, so the click goes to the widget a
    // real mouse would hit, whether that is the strip or the bar.
    QWidget* target = drive(w).Panel5()->childAt(at);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(drive(w).Panel5(), at));
    // The strip now ends near the click (the bar counts from its click offset and whole
    // frames).
    EXPECT_NEAR(drive(w).Image_pro()->width(), bar / 4, 16);
    // The click height depends on this: at 12 high it is 12 / 2 - 5 = 1, just inside Image9.
    EXPECT_GE(drive(w).Image9()->height(), 12);
}

// clip25.mp4: 4 s at 25 pictures a second, a picture every 40 ms.
constexpr int64_t kFrameUs = 40000;

// The time is in microseconds, the unit of kFrameUs and of the clip's range and position.
int64_t shownTime(TForm1& w) {
    return CurrentPictureTime(w.FAVProbe(), w.clip());
}

// Each row runs in a window of its own: its set-up, a note of the range, the key, then its check.
// A row without set-up starts at time 0, which is why one step right must show 40000.
TEST(WindowInput, KeysStepLoadHelpAndQuit) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // May be empty, and is tested before it is called; check is called without a test, so
        // every row must give one.
        std::function<void(TForm1&)> before;
        std::function<void(TForm1&, const QStringList& opened)> check;
    };
    const QString clip = QString::fromStdString(test::fixture("clip25.mp4"));
    const Case cases[] = {
        {"Right steps one picture on",
         Qt::Key_Right,
         {},
         {},
         [](TForm1& w, const QStringList&) { EXPECT_EQ(shownTime(w), kFrameUs); }},
        {"Left steps one picture back",
         Qt::Key_Left,
         {},
         [](TForm1& w) {
             w.MYSeek(2000000);
             // Confirms the start: 2000000 is 50 whole pictures of 40000, so one step back is
             // 1960000. A failure here leaves only this lambda, and the key is still sent.
             ASSERT_EQ(shownTime(w), 2000000);
         },
         [](TForm1& w, const QStringList&) { EXPECT_EQ(shownTime(w), 2000000 - kFrameUs); }},
        {"Left inside a key frame's group",
         Qt::Key_Left,
         {},
         [](TForm1& w) { w.MYSeek(1520000); },
         [](TForm1& w, const QStringList&) { EXPECT_EQ(shownTime(w), 1480000); }},
        {"Left at the first picture stays",
         Qt::Key_Left,
         {},
         {},
         [](TForm1& w, const QStringList&) { EXPECT_EQ(shownTime(w), 0); }},
        {"Home shows the start point",
         Qt::Key_Home,
         {},
         [](TForm1& w) {
             // Set apart from the position sought next, so Home has to move to pass.
             w.clip().RangeStartUs = 1000000;
             w.MYSeek(3000000);
         },
         [](TForm1& w, const QStringList&) {
             EXPECT_EQ(shownTime(w), 1000000);
             EXPECT_EQ(w.clip().PositionUs, 1000000);
         }},
        {"End shows the end point",
         Qt::Key_End,
         {},
         [](TForm1& w) { w.clip().RangeEndUs = 2000000; },
         [](TForm1& w, const QStringList&) {
             EXPECT_EQ(shownTime(w), 2000000);
             EXPECT_EQ(w.clip().PositionUs, 2000000);
         }},
        {"Ctrl+O loads", Qt::Key_O, Qt::ControlModifier,
         [clip](TForm1&) { FileDialogs::setNextAnswer(clip); },
         [clip](TForm1& w, const QStringList&) {
             // The recorded filters show that the key went through the open dialog and offered the
             // program's own list.
             EXPECT_EQ(FileDialogs::lastFilters(), TForm1::OpenDialogFilters());
             EXPECT_EQ(drive(w).path()->text(), clip);
         }},
        {"F1 opens the guide beside the program",
         Qt::Key_F1,
         {},
         {},
         [](TForm1&, const QStringList& opened) {
             // ASSERT, because front() on an empty list is undefined.
             ASSERT_EQ(opened.size(), 1);
             EXPECT_TRUE(opened.front().startsWith("address:file://"));
             EXPECT_TRUE(opened.front().endsWith("/bin/guide.html"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedWindow f;
        TForm1& w = f.w;
        // QFile creates the file but not its folder. An empty guide is enough, since opening it is
        // only recorded.
        QDir().mkpath(QString::fromStdString(f.dir.file("bin")));
        QFile guide(QString::fromStdString(f.dir.file("bin/guide.html")));
        ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
        guide.close();
        QStringList opened;
        f.switches.recordFileManager(opened);
        if (c.before) c.before(w);
        // Taken after the set-up, because the Home and End rows change the range themselves.
        const auto range = std::pair(w.clip().RangeStartUs, w.clip().RangeEndUs);
        QTest::keyClick(&w, c.key, c.modifiers);
        c.check(w, opened);
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty())
            << MessageBox::shownTexts().join("|").toStdString();
        // Keys look; they never move the range.
        if (c.key != Qt::Key_O) {
            EXPECT_EQ(std::pair(w.clip().RangeStartUs, w.clip().RangeEndUs), range);
        }
        EXPECT_TRUE(w.isVisible());
    }
}

// No guide is written into bin here, so F1 must end in one message box and pass nothing to the
// file manager.
TEST(WindowInput, CtrlQQuitsAndF1WithoutAGuideSaysSo) {
    LoadedWindow f;
    TForm1& w = f.w;
    QStringList opened;
    f.switches.recordFileManager(opened);
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_TRUE(MessageBox::shownTexts().front().startsWith("Cannot open the user's guide:\r"));
    EXPECT_TRUE(MessageBox::shownTexts().front().contains("guide.html\r"));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    // Lets events still queued by the key be handled before the window's visibility is read.
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

TEST(WindowInput, EveryPictureButtonNamesItselfInATip) {
    LoadedWindow f;
    TForm1& w = f.w;
    for (TDaxButton* b : {drive(w).OPEN_BUTTON(), drive(w).DaxButton4(), drive(w).DaxButton3(),
                          drive(w).STOP_BUTTON(), drive(w).PREV_BUTTON(), drive(w).PLAY_BUTTON(),
                          drive(w).PAUSE_BUTTON(), drive(w).NEXT_BUTTON(), drive(w).CAP_BUTTON(),
                          drive(w).DaxButton2(), drive(w).DaxButton5(), drive(w).DaxButton7(),
                          drive(w).DaxButton6(), drive(w).RUN_BUTTON(), drive(w).cancel_run(),
                          drive(w).DaxButton8(), drive(w).DaxButton1()})
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    // The tips the buttons were designed with.
    EXPECT_EQ(drive(w).DaxButton4()->toolTip(), "Help");
    EXPECT_EQ(drive(w).PREV_BUTTON()->toolTip(), "Previous frame");
}

// Builds its own window because LoadedWindow would already have filled the preview. As there, dir
// comes before w.
TEST(WindowInput, AClickOnTheEmptyPreviewLoads) {
    test::TempDir dir;
    test::TestSwitches switches;
    TForm1 w{StartupPaths{QString::fromStdString(dir.file("Documents")),
                          QString::fromStdString(dir.file("bin"))}};
    w.show();
    QApplication::processEvents();
    const QString clip = QString::fromStdString(test::fixture("clip25.mp4"));
    // The answer has to be waiting before the click, which asks for a file while it is being
    // handled.
    FileDialogs::setNextAnswer(clip);
    QTest::mouseClick(drive(w).Display(), Qt::LeftButton, {}, drive(w).Display()->rect().center());
    EXPECT_EQ(drive(w).path()->text(), clip);
    EXPECT_TRUE(w.clip().loaded());
}

} // namespace
