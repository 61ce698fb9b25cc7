// The encoder path from the main window, offscreen: Run with the animated GIF quality
// "Windows 256 Colors" hands the range to the engine, the progress strip moves, the run's
// end ends the wait, Cancel stops the engine, and a failed start is reported once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRadioButton>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "encoder/encoder_job.h"
#include "encoder/encoder_job_adapter.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "kit/file_manager.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "media/ff_encoder.h"
#include "output/format_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Drives conversions through the main window and checks what the user would see: the strip, the
// closing question, the opened folder and the GIF. The fixture loads a 100-frame clip, selects the
// GIF format and wraps the engine's two handlers, so that the window's own handler runs first and
// its effect is recorded after it. The Run click returns only when the conversion is over, so
// answers to questions and actions during the run must be arranged beforehand. One test skips the
// click and starts the adapter directly, to destroy the window while the engine works.
const QString kFinished = "Task has been finished.\rDo you want to open output folder?";

// The flags are set by a test before Run and acted on inside the progress handler, which is the
// way to do something in the middle of a blocking call. The vectors keep the reports in order of
// arrival.
class EncoderWindow : public test::MainWindowTest {
protected:
    void SetUp() override {
        switches.turnOn(test::TestSwitches::OverwriteQuestion);
        // Requests to the file manager end up in this list as text, such as "select:" and a path,
        // so a test can compare them.
        switches.recordFileManager(opened);
        openWindow();
        useScratchOutputFolder();
        load("clip25.mp4");
        // At 25 frames per second this is 4 seconds, the length on which the picture counts below
        // rest.
        ASSERT_EQ(w->clip().TotalFrames, 100);
        // Animated GIF, quality "Windows 256 Colors".
        drive(w).Form_Format()->ComboBox1->setCurrentIndex(
            static_cast<int>(PictureFormat::AnimatedGif));
        drive(w).Form_Format()->ComboBox2->setCurrentIndex(
            static_cast<int>(GifQuality::Windows256));
        ASSERT_EQ(drive(w).Form_Format()->currentOptions().gifQuality, GifQuality::Windows256);
        // The window owns the adapter as a child object, so this pointer is valid only as long as
        // the window is.
        job = w->findChild<EncoderJobAdapter*>();
        ASSERT_NE(job, nullptr);
        TFFEncoder& engine = job->FFEncoder();
        job->setProgressIntervalMs(0);
        // Watch the handlers' effect on the strip after each event.
        auto progress = engine.OnProgress;
        // The window's handler was copied out first, because this assignment replaces it. Calling
        // it before reading the width records the strip as it stands after this report.
        engine.OnProgress = [this, progress](TFFEncoder& e, const TProgressInfo& p) {
            progress(e, p);
            widths.push_back(drive(w).Image_pro()->width());
            // Runs on every report while the flag is set, so cancelling again after the first time
            // must do no harm.
            if (cancelAtFirstReport) w->cancel_runClick();
            // The width was added just above, so a size of 1 means the first report.
            if (dropAtFirstReport && widths.size() == 1) {
                // A file dropped on the window and one named by "Open with".
                const QString other = QString::fromStdString(test::fixture("clip60.mp4"));
                // Both events keep only a pointer to this object, so it has to outlive them.
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(other)});
                QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                      Qt::NoModifier);
                QApplication::sendEvent(w, &enter);
                // Qt sends a drop only to a widget that accepted the drag, and the test keeps to
                // that. The call after this block is made either way.
                if (enter.isAccepted()) {
                    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                    Qt::NoModifier);
                    QApplication::sendEvent(w, &drop);
                }
                w->LoadDroppedFiles({other});
            }
        };
        auto terminate = engine.OnTerminate;
        engine.OnTerminate = [this, terminate](TFFEncoder& e, const TTerminateInfo& t) {
            terminate(e, t);
            ends.push_back(t.TaskIndex);
            // A negative index marks the end of the whole run. The strip is compared with its
            // background here, right after the window's handler has dealt with that report.
            if (t.TaskIndex < 0)
                fullAtEnd = drive(w).Image_pro()->width() == drive(w).Image9()->width();
        };
    }
    fs::path gif() const { return fs::path(outputPics()) / "clip25.mp4.gif"; }

    EncoderJobAdapter* job = nullptr;
    QStringList opened;
    std::vector<int> widths;
    std::vector<int> ends;
    bool fullAtEnd = false;
    bool cancelAtFirstReport = false;
    bool dropAtFirstReport = false;
};

TEST_F(EncoderWindow, RunHandsTheRangeToTheEngineAndWaitsForIt) {
    drive(w).DaxButton5()->setMYText("Invert");
    // The question is asked inside the click, so its answer has to be waiting before it.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    w->RUN_BUTTONClick();

    EXPECT_FALSE(drive(w).JobRunning());
    EXPECT_FALSE(drive(w).EncoderBusy());
    EXPECT_FALSE(job->FFEncoder().Working());
    ASSERT_FALSE(widths.empty());
    EXPECT_LT(widths.front(), drive(w).Image9()->width() / 2)
        << "the strip starts near its left end";
    EXPECT_GT(widths.back(), drive(w).Image9()->width() / 2) << "and moves on";
    // One task with index 0, then the end of the run; another order or a second task would fail
    // here.
    ASSERT_EQ(ends, (std::vector<int>{0, -1}));
    EXPECT_TRUE(fullAtEnd);
    ASSERT_EQ(MessageBox::shownTexts(), QStringList{kFinished});
    ASSERT_EQ(opened, QStringList{"select:" + QString::fromStdString(gif().string())});

    // The whole clip at 1 picture per second, each the negative of its frame.
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(gif().string()));
    int frames = 0;
    while (dec.Decode()) {
        Picture p;
        dec.CopyToBitmap(p);
        // Inverting twice gives back the original picture, so the frame number can be read again:
        // 0, 25, 50, 75.
        ApplyEffect(p, Effect::Invert, EffectVariant::Frame);
        EXPECT_EQ(test::frameIndexOf(p), 25 * frames) << frames;
        ++frames;
    }
    EXPECT_EQ(frames, 4);
}

TEST_F(EncoderWindow, FilesDroppedDuringTheConversionAreNotLoaded) {
    dropAtFirstReport = true;
    // Taken before the run, to show afterwards that the drop did not change the loaded video.
    const QString video = drive(w).path()->text();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    w->RUN_BUTTONClick();
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(drive(w).path()->text(), video);
    EXPECT_EQ(w->clip().TotalFrames, 100);
    // The closing question opens the GIF of the video the conversion read.
    EXPECT_EQ(opened, QStringList{"select:" + QString::fromStdString(gif().string())});
}

TEST_F(EncoderWindow, TheExtractorWritesTheSameGifAsTheWindow) {
    drive(w).DaxButton5()->setMYText("Emboss");
    // Microseconds here, seconds on the command line below: 1000000 and 3000000 match --start 1
    // --end 3.
    w->clip().RangeStartUs = 1000000;
    w->clip().RangeEndUs = 3000000;
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    w->RUN_BUTTONClick();
    ASSERT_TRUE(fs::exists(gif()));
    const fs::path other = dir.file("cli");
    fs::create_directory(other);
    // The command passes through a shell, so the quotes keep a path with blanks in one piece.
    const std::string cmd = std::string(KESTROVA_EXTRACT_PATH) +
                            " --quiet --format agif --gif-quality windows256 --effect Emboss"
                            " --start 1 --end 3 '" +
                            test::fixture("clip25.mp4") + "' '" + other.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream a(gif(), std::ios::binary);
    std::ifstream b(other / "OutputPics" / "clip25.mp4.gif", std::ios::binary);
    const std::string x((std::istreambuf_iterator<char>(a)), {});
    const std::string y((std::istreambuf_iterator<char>(b)), {});
    // Files that could not be opened both read as empty and would compare equal, so this check
    // gives the next one its meaning.
    EXPECT_FALSE(x.empty());
    // A plain truth check keeps the bytes of two binary files out of the failure message.
    EXPECT_TRUE(x == y) << "the two GIFs differ";
}

TEST_F(EncoderWindow, CancelStopsTheEngineAndStillAsks) {
    cancelAtFirstReport = true;
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    w->RUN_BUTTONClick();

    EXPECT_FALSE(drive(w).JobRunning());
    EXPECT_FALSE(drive(w).EncoderBusy()) << "the run's end has arrived";
    EXPECT_FALSE(job->FFEncoder().Working());
    ASSERT_FALSE(ends.empty());
    // Only the last entry is checked, so it does not matter whether the cancelled task reported
    // before the run ended.
    EXPECT_EQ(ends.back(), -1);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{kFinished});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(EncoderWindow, AFailedStartIsReportedOnce) {
    // Selects the size typed by the user; with the original size the width field would not reach
    // the options.
    drive(w).Form_size()->RadioButton2->setChecked(true);
    drive(w).Form_size()->pic_width->setText(" -y out.gif");
    w->RUN_BUTTONClick();

    EXPECT_FALSE(drive(w).JobRunning());
    EXPECT_FALSE(drive(w).EncoderBusy());
    // Fatal, because the next check takes the first element, which an empty list does not have.
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    // The compared text stops at the x, since the height after it is whatever the dialog holds.
    EXPECT_TRUE(MessageBox::shownTexts().front().startsWith(
        "Cannot do convert, Error: Invalid frame size:  -y out.gifx"))
        << MessageBox::shownTexts().front().toStdString();
    EXPECT_EQ(job->FFEncoder().TaskCount(), 0);
    EXPECT_FALSE(fs::exists(dir.file("out/OutputPics/out.gif")));
    EXPECT_FALSE(fs::exists(gif()));
}

TEST_F(EncoderWindow, ClosingTheWindowStopsARunningConversion) {
    // The window is destroyed while the engine runs: its events are detached and the
    // conversion is stopped and waited for, without touching the window afterwards.
    job->FFEncoder().OnProgress = nullptr;
    fs::create_directory(dir.file("out/OutputPics"));
    // Started without the Run click, the job needs the busy flag and the output folder set up by
    // hand.
    drive(w).EncoderBusy() = true;
    ASSERT_TRUE(job->StartEncoderJob());
    EXPECT_TRUE(job->FFEncoder().Working());
    // The adapter goes with its window, so neither it nor its engine may be used after this line.
    delete w.data();
    EXPECT_TRUE(w.isNull());
}

} // namespace
