// The main window offscreen: start-up states, the settings folder and Setup.ini, layout on
// resize, Delay, and closing while a loop is on the stack.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/file_dialogs.h"
#include "kit/file_manager.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "preview/display_widget.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

// Builds a main window over a throw-away folder tree and checks what its controls, preview and
// Setup.ini hold after start-up and after single actions. A test makes an Env, then a TForm1 from
// its paths, and reaches the controls through drive(w). Answers for dialogs and the file manager
// are set up before the action that asks for them. An Env is declared ahead of its window, so the
// folders outlive the window that uses them.
struct Env {
    test::TempDir dir;
    // Only names the two folders. Documents is not created here, which lets the fallback test put
    // a plain file at that very path.
    StartupPaths paths() const {
        return {QString::fromStdString(dir.file("Documents")),
                QString::fromStdString(dir.file("bin"))};
    }
    // Spelled out by hand, so SettingsFolder() is compared with an independent value. The closing
    // slash matters: writeIni appends the file name directly.
    QString settingsFolder() const {
        return QString::fromStdString(dir.file("Documents")) + "/Orvalle Studio/Kestrova/";
    }
};

// Call it before constructing the window, which reads the file during start-up; the folder does
// not exist until then, hence the mkpath. A failed ASSERT here leaves only this helper, and the
// calling test runs on.
void writeIni(const QString& folder, const QByteArray& body) {
    QDir().mkpath(folder);
    QFile f(folder + "Setup.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
}

TEST(MainWindow, StartsReadyWithoutAVideo) {
    Env env;
    TForm1 w(env.paths());
    ASSERT_TRUE(w.initialised());
    EXPECT_EQ(w.SettingsFolder(), env.settingsFolder());
    EXPECT_TRUE(QDir(env.settingsFolder()).exists());
    EXPECT_EQ(w.windowTitle(), "Kestrova");
    EXPECT_EQ(w.size(), QSize(903, 669));
    EXPECT_EQ(w.minimumSize(), QSize(880, 500));
    // Everything that needs a loaded clip is disabled at start; the second list holds the buttons
    // that work without one.
    for (TDaxButton* b : {drive(w).STOP_BUTTON(), drive(w).PREV_BUTTON(), drive(w).PLAY_BUTTON(),
                          drive(w).PAUSE_BUTTON(), drive(w).NEXT_BUTTON(), drive(w).CAP_BUTTON(),
                          drive(w).DaxButton2(), drive(w).DaxButton5(), drive(w).DaxButton7(),
                          drive(w).DaxButton6(), drive(w).DaxButton8(), drive(w).RUN_BUTTON()})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (TDaxButton* b : {drive(w).OPEN_BUTTON(), drive(w).DaxButton1(), drive(w).DaxButton3(),
                          drive(w).DaxButton4()})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(drive(w).cancel_run()->isHidden());
    // The cancel button lies exactly under the run button's place, so showing one and hiding the
    // other looks like a single button changing.
    EXPECT_EQ(drive(w).cancel_run()->pos(), drive(w).RUN_BUTTON()->pos());
    EXPECT_TRUE(drive(w).Image9()->isHidden());
    EXPECT_TRUE(drive(w).Panel1()->isHidden());
    EXPECT_EQ(drive(w).Label8()->text(), "Original Info: Unknown");
    EXPECT_EQ(drive(w).Label9()->text(), "Start point: 00:00:00");
    EXPECT_EQ(drive(w).Label12()->text(), "End point: 00:00:00");
    EXPECT_EQ(drive(w).path()->text(), "Please click the right \"Load\" button to add your video.");
    EXPECT_EQ(drive(w).DaxButton6()->MYText(), "JPG");
    EXPECT_EQ(drive(w).DaxButton5()->MYText(), "None");
    EXPECT_EQ(drive(w).DaxButton5()->MYTextSize(), 23);
    EXPECT_EQ(drive(w).DaxButton5()->MYTextTop_Space(), 5);
    EXPECT_EQ(drive(w).Timer1()->interval(), 200);
    EXPECT_FALSE(drive(w).Timer1()->isActive());
    EXPECT_EQ(w.clip().TotalFrames, 0);
    // No Setup.ini yet: the output folder is the settings folder.
    EXPECT_EQ(drive(w).Edit1()->text(), env.settingsFolder());
    // The preview holds the placeholder picture.
    EXPECT_EQ(w.FBitmap().width(), 900);
    EXPECT_EQ(w.FBitmap().height(), 385);
}

TEST(MainWindow, AnAddressNothingOpensIsNamedInAMessage) {
    Env env;
    TForm1 w(env.paths());
    ASSERT_TRUE(w.initialised());
    test::TestSwitches switches;
    QStringList asked;
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opened" : "not opened");
        // Both lists grow with each request, so they are emptied before the second pass; otherwise
        // it would see the first pass's entries too.
        MessageBox::clearShown();
        asked.clear();
        switches.recordFileManager(asked, opens);
        // The menu's product page, then its mail entry.
        drive(w).PopupMenu()->actions().at(0)->trigger();
        drive(w).PopupMenu()->actions().at(1)->trigger();
        EXPECT_EQ(asked, (QStringList{"address:https://www.orvalle.example/kestrova/",
                                      "address:mailto:support@orvalle.example"}));
        if (opens) {
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        } else {
            // The recorded text still has the program's raw "\r", one message for each address
            // that failed, in the order of the clicks.
            EXPECT_EQ(MessageBox::shownTexts(),
                      (QStringList{"Cannot open this address:\rhttps://www.orvalle.example/"
                                   "kestrova/",
                                   "Cannot open this address:\rmailto:support@orvalle.example"}));
        }
    }
}

TEST(MainWindow, OutputFolderFromSetupIni) {
    struct Case {
        // Three outcomes are told apart: a path, "" for the settings folder when the key or its
        // section is absent, and "<empty>" for a key that is present without a value, which leaves
        // the field blank.
        QByteArray ini;
        QString expected; // "" = settings folder
    } cases[] = {
        {"[Setup]\nOutputDir=/data/pictures/\n", "/data/pictures/"},
        {"[Setup]\nOutputDir=/data/pictures\n", "/data/pictures/"},
        {"[Setup]\nOutputDir=\n", "<empty>"},
        {"[Other]\nOutputDir=/elsewhere/\n", ""},
        {"[Setup]\nOutputFormat=7\n", ""},
    };
    for (const auto& c : cases) {
        // A new Env for each case keeps one case's Setup.ini from reaching the next.
        Env env;
        writeIni(env.settingsFolder(), c.ini);
        TForm1 w(env.paths());
        QString want = c.expected.isEmpty() ? env.settingsFolder() : c.expected;
        if (c.expected == "<empty>") want.clear();
        EXPECT_EQ(drive(w).Edit1()->text(), want) << c.ini.toStdString();
    }
}

TEST(MainWindow, SettingsFolderFallsBackToTheExecutablesFolder) {
    Env env;
    // A documents "folder" that is a file: nothing can be created below it.
    QFile blocker(env.paths().documentsDir);
    // Opening for writing creates the empty file, so making "Documents/Orvalle Studio" must fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TForm1 w(env.paths());
    EXPECT_EQ(w.SettingsFolder(), env.paths().exeDir + "/");
    EXPECT_EQ(drive(w).Edit1()->text(), env.paths().exeDir + "/");
}

TEST(MainWindow, LibrariesMissingEndsStartUpWithCode001) {
    // The loader is one instance for the whole process. Once another test has loaded the
    // libraries, their absence can no longer be staged.
    if (TFFLoader::instance().AVLibLoaded(DecoderLibraries)) GTEST_SKIP() << "already loaded";
    Env env;
    test::TestSwitches switches;
    TFFLoader::instance().setSystemFallback(false);
    {
        TForm1 w(env.paths());
        // EXPECT rather than ASSERT, because an early return would leave the system fallback
        // switched off for the tests that follow.
        EXPECT_FALSE(w.initialised());
    }
    TFFLoader::instance().setSystemFallback(true);
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_EQ(MessageBox::shownTexts().front(),
              "Initialization failed, please reinstall! Code=001");
}

TEST(MainWindow, ChoosingTheOutputFolderKeepsItInSetupIni) {
    Env env;
    TForm1 w(env.paths());
    const QString before = drive(w).Edit1()->text();
    // A null string plays the cancelled dialog. Neither the field nor the disk may change, so
    // Setup.ini must still be absent.
    FileDialogs::setNextAnswer(QString()); // cancelled: nothing changes
    w.DaxButton1Click();
    EXPECT_EQ(drive(w).Edit1()->text(), before);
    EXPECT_FALSE(QFile::exists(env.settingsFolder() + "Setup.ini"));
    FileDialogs::setNextAnswer("/srv/pictures");
    w.DaxButton1Click();
    EXPECT_EQ(drive(w).Edit1()->text(), "/srv/pictures/");
    FileDialogs::setNextAnswer("/"); // the root already ends in a separator
    w.DaxButton1Click();
    EXPECT_EQ(drive(w).Edit1()->text(), "/");
    // Chosen again after "/" so that the value read back has to be the latest choice.
    FileDialogs::setNextAnswer("/srv/pictures");
    w.DaxButton1Click();
    // The first window is still open here, so the choice must have been written when it was made,
    // not on closing.
    TForm1 again(env.paths());
    EXPECT_EQ(drive(again).Edit1()->text(), "/srv/pictures/");
}

TEST(MainWindow, ControlsFollowTheirAnchorsOnResize) {
    Env env;
    TForm1 w(env.paths());
    w.show();
    const QPoint open = drive(w).OPEN_BUTTON()->pos();
    const int field = drive(w).Image1()->width();
    const QPoint stop = drive(w).STOP_BUTTON()->pos();
    const QPoint size = drive(w).DaxButton2()->pos();
    // From 903 x 669 this adds 300 to the width and 100 to the height, the offsets expected below.
    w.resize(1203, 769);
    QApplication::processEvents();
    EXPECT_EQ(drive(w).OPEN_BUTTON()->pos(), open + QPoint(300, 0)); // anchored right
    EXPECT_EQ(drive(w).Image1()->width(), field + 300);              // left and right
    EXPECT_EQ(drive(w).DaxButton2()->pos(), size);                   // left
    EXPECT_EQ(drive(w).RUN_BUTTON()->x(), 734 + 300);
    EXPECT_EQ(drive(w).cancel_run()->pos(), drive(w).RUN_BUTTON()->pos());
    EXPECT_EQ(drive(w).Panel5()->y(), 769 - 189);
    // The display takes what the 34 pixels above and the 189 of the bottom panel leave: 769 - 34 -
    // 189 = 546.
    EXPECT_EQ(drive(w).Display()->size(), QSize(1203, 769 - 34 - 189));
    // Anchored to neither side: the centre keeps its fraction of the width.
    const double centre = (stop.x() + 19) / 903.0;
    // The 19 is added to get from the left edge to the centre. The tolerance of 0.002 is about 2.4
    // pixels at 1203 wide, room for rounding to whole pixels.
    EXPECT_NEAR((drive(w).STOP_BUTTON()->x() + 19) / 1203.0, centre, 0.002);
}

TEST(MainWindow, DelayProcessesPendingEventsEvenForZero) {
    Env env;
    TForm1 w(env.paths());
    bool ran = false;
    // A zero timer fires only when events are processed, so it shows that Delay makes at least one
    // pass even when no time is to be waited.
    QTimer::singleShot(0, &w, [&] { ran = true; });
    w.Delay(0);
    EXPECT_TRUE(ran);
}

TEST(MainWindow, PlaceholderIsDrawnLetterboxed) {
    Env env;
    TForm1 w(env.paths());
    w.show();
    QApplication::processEvents();
    // Scaling by 903 / 900 makes the picture about 386 high, and (446 - 386) / 2 leaves 30 rows on
    // each side. Row 10 is therefore inside the upper bar and must be black.
    ASSERT_TRUE(w.ShowFrame());
    // 900 x 385 in 903 x 446: spans the width, bars of 30 above and below.
    EXPECT_EQ(w.FBitmap().width(), 903);
    EXPECT_EQ(w.FBitmap().height(), 446);
    const uint8_t* bar = w.FBitmap().pixel(450, 10);
    EXPECT_EQ(bar[0] + bar[1] + bar[2], 0);
}

TEST(MainWindow, CloseDuringALoopWaitsForTheLoopToReturn) {
    Env env;
    // On the heap because WA_DeleteOnClose makes the window delete itself; the QPointer turns null
    // when that happens.
    QPointer<TForm1> w = new TForm1(env.paths());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    drive(w).Playing() = true;
    bool closedInside = false;
    {
        // Stands in for a playback loop still on the stack. While it lives, close() may only clear
        // the flags and mark the close as pending; deleting the window would pull it from under
        // the loop.
        TForm1::LoopGuard guard(*w);
        w->close();
        // The loop sees its flags cleared and the window is still there.
        closedInside = w.isNull();
        EXPECT_FALSE(drive(w).Playing());
        EXPECT_TRUE(w->closePending());
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_FALSE(closedInside);
    for (int i = 0; i < 100 && w; ++i) {
        // Deferred deletes are sent explicitly, since processEvents() can leave them queued when
        // no event loop is running. The limit of 100 passes turns a window that never goes away
        // into a failure instead of a hang.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    EXPECT_TRUE(w.isNull());
}

} // namespace
