// The job run from the main window offscreen: Run, progress, the closing question, and
// closing the window while the job runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/confirm_dialog.h"
#include "app/file_manager.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

class JobWindow : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        Tsure_Form::setTestMode(true);
        FileManager::setTestHook(
            [this](const QString& how, const QString& what) { opened << how + ":" + what; });
        w = new TForm1(StartupPaths{QString::fromStdString(dir.file("Docs")),
                                    QString::fromStdString(dir.file("bin"))});
        ASSERT_TRUE(w->initialised());
        w->createDialogs();
        w->show();
        w->Edit1->setText(QString::fromStdString(dir.file("out")));
        fs::create_directory(dir.file("out"));
    }
    void TearDown() override {
        delete w.data();
        FileManager::setTestHook(nullptr);
        Tsure_Form::setTestMode(false);
        MessageBox::setTestMode(false);
    }
    void load() {
        w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
        ASSERT_EQ(w->clip().TotalFrames, 100);
    }
    fs::path pics() const { return fs::path(dir.file("out")) / "OutputPics"; }

    test::TempDir dir;
    QPointer<TForm1> w;
    QStringList opened;
};

TEST_F(JobWindow, RunWritesThePicturesAndAsksAtTheEnd) {
    load();
    w->clip().PositionUs = 2000000; // the preview's position before the job
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    w->RUN_BUTTONClick();
    EXPECT_FALSE(w->JobRunning);
    // 4 s at 1 picture per second, JPEG by default, numbered with one digit.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(fs::exists(pics() / ("clip25" + std::to_string(k) + ".jpg"))) << k;
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_EQ(MessageBox::shownTexts().front(),
              "Task has been finished.\rDo you want to open output folder?");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(),
              "select:" + QString::fromStdString((pics() / "clip253.jpg").string()));
    // The controls are back, and the strip shows the position from before the job.
    EXPECT_TRUE(w->RUN_BUTTON->isVisible());
    EXPECT_FALSE(w->cancel_run->isVisible());
    EXPECT_TRUE(w->PLAY_BUTTON->isEnabled());
    EXPECT_TRUE(w->Panel1->isVisible());
    EXPECT_FALSE(w->Label11->isVisible());
    EXPECT_EQ(w->Image_pro->width(), w->Image9->width() / 2);
    // The folder text ends in a separator.
    EXPECT_TRUE(w->Edit1->text().endsWith('/'));
}

TEST_F(JobWindow, MessagesForMissingVideoAndFolder) {
    w->RUN_BUTTONClick();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{"Please input video file."});
    load();
    MessageBox::clearShown();
    w->Edit1->clear();
    w->RUN_BUTTONClick();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{"Please select output folder!"});
    MessageBox::clearShown();
    w->Edit1->setText(QString::fromStdString(dir.file("no/such/folder/")));
    w->RUN_BUTTONClick();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{"Error! current path is disabled!"});
}

TEST_F(JobWindow, CancelStopsTheJobWithoutAQuestion) {
    load();
    int passes = 0;
    std::function<void()> watch = [&] {
        if (!w->JobRunning) {
            QTimer::singleShot(0, watch);
            return;
        }
        if (++passes == 2)
            w->cancel_run->clicked();
        else
            QTimer::singleShot(0, watch);
    };
    QTimer::singleShot(0, watch);
    w->RUN_BUTTONClick();
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_FALSE(fs::exists(pics() / "clip253.jpg"));
}

TEST_F(JobWindow, ClosingTheWindowDuringAJobCancelsItFirst) {
    load();
    w->setAttribute(Qt::WA_DeleteOnClose);
    std::function<void()> closer = [&] {
        if (w && w->JobRunning)
            w->close();
        else if (w)
            QTimer::singleShot(0, closer);
    };
    QTimer::singleShot(0, closer);
    w->RUN_BUTTONClick();
    for (int i = 0; i < 50 && w; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
}

TEST_F(JobWindow, TheExtractorWritesTheSameFilesAsTheWindow) {
    load();
    w->clip().RangeStartUs = 500000;
    w->clip().RangeEndUs = 3500000;
    w->RUN_BUTTONClick();
    const fs::path other = fs::path(dir.file("cli"));
    fs::create_directory(other);
    const std::string cmd = std::string(KESTROVA_EXTRACT_PATH) +
                            " --quiet --start 0.5 --end 3.5 '" + test::fixture("clip25.mp4") +
                            "' '" + other.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int files = 0;
    for (const auto& e : fs::directory_iterator(pics())) {
        const fs::path twin = other / "OutputPics" / e.path().filename();
        ASSERT_TRUE(fs::exists(twin)) << twin;
        std::ifstream a(e.path(), std::ios::binary), b(twin, std::ios::binary);
        const std::string x((std::istreambuf_iterator<char>(a)), {});
        const std::string y((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(x, y) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 3);
}

} // namespace
