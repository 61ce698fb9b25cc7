// The job run from the main window offscreen: Run, progress, the closing question, and
// closing the window while the job runs; the Frames dialog's choices of which frames to
// take, kept in the settings file and run as the extractor runs them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/command_line.h"
#include "app/dialog_test_support.h"
#include "app/main_window.h"
#include "clip/seek_forward.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "kit/confirm_dialog.h"
#include "kit/file_manager.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "preview/fit_rect.h"
#include "range/bar_layout.h"
#include "range/frames_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Drags a file over the window and drops it, as a file manager does; true when the window
// took the drag.
bool dropFile(QWidget* window, const std::string& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    const QPoint at(window->width() / 2, window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return true;
}

// The frame index a written picture shows.
int frameIndexIn(const fs::path& file) {
    TFFDecoder reader;
    if (!reader.LoadFile(file.string()) || !reader.Decode()) return -1;
    Picture p;
    reader.CopyToBitmap(p);
    return test::frameIndexOf(p);
}

// The frame index the preview shows: the video's picture (320 x 240) letterboxed into the
// display.
int frameIndexShown(const DisplayWidget& display) {
    const QImage& shown = display.lastPresented();
    const IntRect r = FitRect({0, 0, 320, 240}, {0, 0, shown.width(), shown.height()});
    const QImage part =
        shown.copy(r.left, r.top, r.width(), r.height()).convertToFormat(QImage::Format_RGB32);
    Picture p(part.width(), part.height(), 4);
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(p.row(y), part.constScanLine(y), static_cast<size_t>(part.width()) * 4);
    return test::frameIndexOf(p);
}

class JobWindow : public test::MainWindowTest {
protected:
    void SetUp() override {
        switches.turnOn(test::TestSwitches::OverwriteQuestion);
        switches.recordFileManager(opened);
        openWindow();
        useScratchOutputFolder();
    }
    void load() {
        MainWindowTest::load("clip25.mp4");
        ASSERT_EQ(w->clip().TotalFrames, 100);
    }
    fs::path pics() const { return outputPics(); }

    QStringList opened;
};

TEST_F(JobWindow, RunWritesThePicturesAndAsksAtTheEnd) {
    load();
    w->clip().PositionUs = 2000000; // the preview's position before the job
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    w->RUN_BUTTONClick();
    EXPECT_FALSE(drive(w).JobRunning());
    // 4 s at 1 picture per second, JPEG by default, numbered with one digit.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(fs::exists(pics() / ("clip25" + std::to_string(k) + ".jpg"))) << k;
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_EQ(MessageBox::shownTexts().front(),
              "Task has been finished.\rDo you want to open output folder?");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(),
              "select:" + QString::fromStdString((pics() / "clip253.jpg").string()));
    // The controls are back, and the strip shows where the picture on show stands: the
    // decoder's, where the job left it.
    EXPECT_TRUE(drive(w).RUN_BUTTON()->isVisible());
    EXPECT_FALSE(drive(w).cancel_run()->isVisible());
    EXPECT_TRUE(drive(w).PLAY_BUTTON()->isEnabled());
    EXPECT_TRUE(drive(w).Panel1()->isVisible());
    EXPECT_FALSE(drive(w).Label11()->isVisible());
    EXPECT_EQ(drive(w).Image_pro()->width(),
              ProgressWidth(CurrentPictureTime(w->FAVProbe(), w->clip()), w->clip().DurationUs,
                            drive(w).Image9()->width()));
    EXPECT_EQ(w->clip().PositionUs, CurrentPictureTime(w->FAVProbe(), w->clip()));
    // The folder text ends in a separator.
    EXPECT_TRUE(drive(w).Edit1()->text().endsWith('/'));
}

TEST_F(JobWindow, AFolderNoFileManagerOpensIsNamedInAMessage) {
    load();
    switches.recordFileManager(opened, false);
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    w->RUN_BUTTONClick();
    // Selecting the last picture failed, and so did opening its folder.
    EXPECT_EQ(opened,
              (QStringList{"select:" + QString::fromStdString((pics() / "clip253.jpg").string()),
                           "open:" + QString::fromStdString(pics().string())}));
    ASSERT_EQ(MessageBox::shownTexts().size(), 2);
    EXPECT_EQ(MessageBox::shownTexts().at(1), "Cannot open the folder in a file manager:\r" +
                                                  QString::fromStdString(pics().string()));
}

TEST_F(JobWindow, EscapeInTheOverwriteQuestionAnswersLikeTheTitleBarClose) {
    load();
    // The real dialog, answered by a key or by its title bar.
    switches.turnOff(test::TestSwitches::OverwriteQuestion);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "title bar");
        fs::create_directories(pics());
        for (int k = 0; k < 4; ++k)
            std::ofstream(pics() / ("clip25" + std::to_string(k) + ".jpg")) << "old";
        int asked = 0;
        std::function<void(QWidget*)> answer = [&](QWidget* modal) {
            if (modal != drive(w).Form_sure()) return; // the closing question: left to the seam
            ++asked;
            if (escape) {
                QTest::keyClick(modal, Qt::Key_Escape);
            } else {
                QCloseEvent close;
                QSpontaneKeyEvent::setSpontaneous(&close);
                QApplication::instance()->notify(modal, &close);
            }
            if (asked < 4) test::whenModalActive(answer);
        };
        test::whenModalActive(answer);
        MessageBox::clearShown();
        w->RUN_BUTTONClick();
        // Each question declined like No: every old file kept, every pass asked.
        EXPECT_EQ(asked, 4);
        for (int k = 0; k < 4; ++k) {
            std::ifstream in(pics() / ("clip25" + std::to_string(k) + ".jpg"));
            std::string text;
            in >> text;
            EXPECT_EQ(text, "old") << k;
        }
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    }
}

TEST_F(JobWindow, MessagesForMissingVideoAndFolder) {
    w->RUN_BUTTONClick();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{"Please input video file."});
    load();
    MessageBox::clearShown();
    drive(w).Edit1()->clear();
    w->RUN_BUTTONClick();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{"Please select output folder!"});
    MessageBox::clearShown();
    drive(w).Edit1()->setText(QString::fromStdString(dir.file("no/such/folder/")));
    w->RUN_BUTTONClick();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{"Error! current path is disabled!"});
}

TEST_F(JobWindow, CancelStopsTheJobWithoutAQuestion) {
    load();
    int passes = 0;
    std::function<void()> watch = [&] {
        if (!drive(w).JobRunning()) {
            QTimer::singleShot(0, watch);
            return;
        }
        if (++passes == 2)
            drive(w).cancel_run()->clicked();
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
        if (w && drive(w).JobRunning())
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
    EXPECT_EQ(files, 4); // 0.5, 1.5, 2.5 and 3.5 s: the range's end is inside it
}

TEST_F(JobWindow, WhileAJobRunsOnlyCancelActs) {
    load();
    drive(w).Form_Format()->ComboBox1->setCurrentIndex(static_cast<int>(PictureFormat::Png));
    const QString video = drive(w).path()->text();
    const std::string other = test::fixture("clip60.mp4");
    bool tried = false, dropTaken = true;
    std::function<void()> meddle = [&] {
        if (!drive(w).JobRunning()) {
            QTimer::singleShot(0, meddle);
            return;
        }
        tried = true;
        // A drop, a file named by "Open with", a click on the file-name field, a click near
        // the end of the bar, a marker dragged across the bar.
        dropTaken = dropFile(w, other);
        openCommandLineFiles(*w, {"kestrova", QString::fromStdString(other)});
        QTest::mouseClick(drive(w).Image1(), Qt::LeftButton);
        QTest::mousePress(
            drive(w).Image9(), Qt::LeftButton, {},
            QPoint(drive(w).Image9()->width() * 9 / 10, drive(w).Image9()->height() / 2));
        const QPoint marker = drive(w).Panel1()->mapToGlobal(QPoint(2, 2));
        w->MouseObserved(MouseAction::Press, Qt::LeftButton, marker, drive(w).Panel1());
        w->MouseObserved(MouseAction::Move, Qt::LeftButton, marker + QPoint(200, 0),
                         drive(w).Panel1());
        w->MouseObserved(MouseAction::Release, Qt::LeftButton, marker + QPoint(200, 0),
                         drive(w).Panel1());
    };
    QTimer::singleShot(0, meddle);
    w->RUN_BUTTONClick();
    ASSERT_TRUE(tried);
    EXPECT_FALSE(dropTaken) << "the window takes no drop while the job runs";
    EXPECT_EQ(drive(w).path()->text(), video);
    EXPECT_EQ(w->clip().TotalFrames, 100);
    EXPECT_EQ(w->clip().RangeStartUs, 0);
    // Every picture comes from its own time of the job's video.
    for (int k = 0; k < 4; ++k) {
        const fs::path picture = pics() / ("clip25" + std::to_string(k) + ".png");
        ASSERT_TRUE(fs::exists(picture)) << picture;
        EXPECT_EQ(frameIndexIn(picture), 25 * k) << k;
    }
    // Once the job has ended, a drop loads again.
    EXPECT_TRUE(dropFile(w, other));
    EXPECT_EQ(drive(w).path()->text(), QString::fromStdString(other));
}

// At a rate that seeks for every picture the preview shows each picture a seek lands on,
// as the window's own seeks do; after the job it shows the picture the decoder holds: the
// last one taken, as the job goes no further than the last picture's time.
TEST_F(JobWindow, ThePreviewFollowsTheJobsSeeks) {
    const struct {
        const char* rate;
        int shownAfter;
    } cases[] = {
        {"0.3", 84}, // 0 and 3.33 s: the second seek lands on frame 84 (3.36 s)
        {"1", 75},   // 0, 1, 2 and 3 s decoded forward: frame 75 last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        load();
        drive(w).Form_frames()->IPS->setText(c.rate);
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        w->RUN_BUTTONClick();
        EXPECT_TRUE(fs::exists(pics() / "clip250.jpg"));
        EXPECT_EQ(frameIndexShown(*drive(w).Display()), c.shownAfter);
        fs::remove_all(pics());
    }
}

TEST_F(JobWindow, TheProgressStripStartsAtItsLeftEndOnEitherPath) {
    for (const bool encoderPath : {false, true}) {
        SCOPED_TRACE(encoderPath ? "encoder path" : "pictures");
        load();
        if (encoderPath) {
            drive(w).Form_Format()->ComboBox1->setCurrentIndex(
                static_cast<int>(PictureFormat::AnimatedGif));
            drive(w).Form_Format()->ComboBox2->setCurrentIndex(
                static_cast<int>(GifQuality::Windows256));
        }
        // The preview stood at 3 s: the strip is three quarters long before the job.
        w->clip().PositionUs = 3000000;
        w->UpdateProgressStrip(3000000);
        ASSERT_GT(drive(w).Image_pro()->width(), drive(w).Image9()->width() / 2);
        int widthAtStart = -1;
        std::function<void()> look = [&] {
            if (!drive(w).JobRunning()) {
                QTimer::singleShot(0, look);
                return;
            }
            // The first event pass of the job, before any progress report.
            widthAtStart = drive(w).Image_pro()->width();
            w->cancel_runClick();
        };
        QTimer::singleShot(0, look);
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        w->RUN_BUTTONClick();
        EXPECT_EQ(widthAtStart, 0);
    }
}

// A clip of the generated `sources` cut together, `seconds` each: one scene each.
std::string cutsClip(const test::TempDir& dir, std::initializer_list<const char*> sources,
                     double seconds) {
    std::string graph, inputs;
    int i = 0;
    for (const char* source : sources) {
        const std::string label = "[s" + std::to_string(i++) + "]";
        graph += std::string(source) + "=s=160x120:r=25,trim=duration=" + std::to_string(seconds) +
                 ",format=yuv420p,setsar=1" + label + ";";
        inputs += label;
    }
    const std::string clip = dir.file("cuts.mp4");
    const std::string command =
        "ffmpeg -v error -y -filter_complex " +
        test::shellQuoted(graph + inputs + "concat=n=" + std::to_string(i)) +
        " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p " + test::shellQuoted(clip) +
        " </dev/null";
    return std::system(command.c_str()) == 0 ? clip : std::string();
}

// The bytes of every file in `folder` by name.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return files;
}

TEST_F(JobWindow, FrameChoicesRunAsTheExtractorRunsThem) {
    const std::string clip = cutsClip(dir, {"testsrc2", "smptehdbars", "mandelbrot"}, 2);
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* name;
        FrameChoices choices;
        std::vector<std::string> extractorOptions;
        size_t pictures; // 0: as many as the extractor writes
    };
    const Case cases[] = {
        {"none: a picture a second", {}, {}, 6},
        // One picture per scene: at 0, 2 and 4 s. The rate is the most a second.
        {"at scene changes", {true, false, false}, {"--scenes", "--ips", "1"}, 3},
        {"sharpest frame near each time", {false, true, false}, {"--sharpest"}, 6},
        {"drop repeats", {false, false, true}, {"--dedupe"}, 0},
        {"scenes without repeats", {true, false, true}, {"--scenes", "--ips", "1", "--dedupe"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pics());
        w->LoadDroppedFiles({QString::fromStdString(clip)});
        drive(w).Form_frames()->setFrameChoices(c.choices);
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        MessageBox::clearShown();
        w->RUN_BUTTONClick();
        EXPECT_FALSE(drive(w).JobRunning());
        ASSERT_EQ(MessageBox::shownTexts().size(), 1)
            << MessageBox::shownTexts().join("|").toStdString();
        EXPECT_TRUE(MessageBox::shownTexts().front().startsWith("Task has been finished."));
        const auto window = filesIn(pics());

        test::TempDir other;
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.extractorOptions.begin(), c.extractorOptions.end());
        args.insert(args.end(), {clip, other.path().string()});
        const test::ShellRun run = test::runShell(test::extractorCommand(args) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const auto extractor = filesIn(other.path() / "OutputPics");
        if (c.pictures > 0) {
            EXPECT_EQ(window.size(), c.pictures);
        }
        EXPECT_FALSE(window.empty());
        EXPECT_TRUE(window == extractor) << window.size() << " files from the window, "
                                         << extractor.size() << " from the extractor";
    }
}

TEST_F(JobWindow, CancelWhileTheFramesAreChosenWritesNothing) {
    const std::string clip = cutsClip(dir, {"testsrc2", "smptehdbars"}, 2);
    ASSERT_FALSE(clip.empty());
    // Image_pro shows once the job has the seek to the range start behind it; the first
    // event pass after that belongs to the choosing of the frames.
    bool seenRunning = false, cancelled = false;
    std::function<void()> watch = [&] {
        if (drive(w).JobRunning()) seenRunning = true;
        if (drive(w).JobRunning() && drive(w).Image_pro()->isVisible()) {
            cancelled = true;
            drive(w).cancel_run()->clicked();
        } else if (!seenRunning || drive(w).JobRunning()) {
            QTimer::singleShot(0, watch);
        }
    };
    for (const FrameChoices& choices :
         {FrameChoices{true, false, false}, FrameChoices{false, true, false}}) {
        w->LoadDroppedFiles({QString::fromStdString(clip)});
        drive(w).Form_frames()->setFrameChoices(choices);
        seenRunning = cancelled = false;
        QTimer::singleShot(0, watch);
        MessageBox::clearShown();
        w->RUN_BUTTONClick();
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(drive(w).JobRunning());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        EXPECT_TRUE(filesIn(pics()).empty());
        EXPECT_TRUE(drive(w).RUN_BUTTON()->isVisible());
    }
}

TEST_F(JobWindow, ChoicesThatDoNotGoWithTheFormatAreRefused) {
    struct Case {
        const char* name;
        FrameChoices choices;
        GifQuality quality;
        const char* message; // empty: the job runs
    };
    const Case cases[] = {
        {"scenes and a GIF",
         {true, false, false},
         GifQuality::Best,
         "\"At scene changes\" takes still pictures, not an animated GIF."},
        {"sharpest and the Windows 256 GIF",
         {false, true, false},
         GifQuality::Windows256,
         "\"Sharpest frame near each time\" and \"Drop repeats\" do not go with the GIF "
         "quality Windows 256 Colors."},
        {"repeats and the Windows 256 GIF",
         {false, false, true},
         GifQuality::Windows256,
         "\"Sharpest frame near each time\" and \"Drop repeats\" do not go with the GIF "
         "quality Windows 256 Colors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        drive(w).Form_Format()->ComboBox1->setCurrentIndex(
            static_cast<int>(PictureFormat::AnimatedGif));
        drive(w).Form_Format()->ComboBox2->setCurrentIndex(static_cast<int>(c.quality));
        drive(w).Form_frames()->setFrameChoices(c.choices);
        MessageBox::clearShown();
        w->RUN_BUTTONClick();
        EXPECT_FALSE(drive(w).JobRunning());
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.message});
        EXPECT_TRUE(filesIn(pics()).empty());
        EXPECT_TRUE(drive(w).RUN_BUTTON()->isVisible());
    }
}

TEST_F(JobWindow, FrameChoicesAreKeptInTheSettingsFile) {
    const QString ini =
        QString::fromStdString(dir.file("Docs")) + "/Orvalle Studio/Kestrova/Setup.ini";
    const auto okWith = [&](const FrameChoices& choices) {
        test::whenActive(drive(w).Form_frames(), [&] {
            drive(w).Form_frames()->setFrameChoices(choices);
            QTest::mouseClick(drive(w).Form_frames()->Button1, Qt::LeftButton);
        });
        EXPECT_TRUE(drive(w).Form_frames()->showCentred(w));
    };
    // OK with none chosen leaves the file without them.
    okWith({});
    EXPECT_FALSE(QSettings(ini, QSettings::IniFormat).contains("Setup/AtSceneChanges"));
    okWith({false, true, true});
    delete w.data();
    openWindow();
    EXPECT_EQ(drive(w).Form_frames()->frameChoices(), (FrameChoices{false, true, true}));
    okWith({});
    delete w.data();
    openWindow();
    EXPECT_EQ(drive(w).Form_frames()->frameChoices(), FrameChoices{});
}

} // namespace
