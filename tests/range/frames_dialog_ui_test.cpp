// The Frames dialog: the count following every change of the rate text, the spin arrows
// (0.1 steps parsed anew on every press, capped at the frame rate, floored at 0.1), the
// key filter, OK handing the count to the main window, and a close by the title bar giving
// back the rate and with it the count; the choices of which frames to take, kept by OK
// (mouse or Enter) and given back by a close without it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <ostream>
#include <vector>

#include "app/dialog_test_support.h"
#include "range/frames_dialog.h"

// Failure messages show the text rather than its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kv {
namespace {

using test::whenActive;
using Direction = SpinArrows::Direction;

void closeByTitleBar(QWidget* window) {
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(window, &close);
}

// Replaces the field's text by typing, as a user would.
void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

class FramesDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A loaded 25 fps video of 10 s with the range 0 ... 4 s.
        m_clip.FrameRate = 25;
        m_clip.DurationUs = 10000000;
        m_clip.TotalFrames = 250;
        setRange(0, 4000000);
        // The count the dialog hands back is stored as the main window stores it.
        QObject::connect(&m_dialog, &TForm_frames::countChanged,
                         [this](double rangeSeconds, int32_t outputFrames) {
                             m_clip.RangeSeconds = rangeSeconds;
                             m_clip.OutputFrameCount = outputFrames;
                         });
        QObject::connect(&m_dialog, &TForm_frames::countCaptionChanged,
                         [this](const QString& caption) { m_captions << caption; });
        QObject::connect(&m_dialog, &TForm_frames::frameChoicesAccepted,
                         [this](const FrameChoices& c) { m_accepted.push_back(c); });
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    void setRange(int64_t startUs, int64_t endUs) {
        m_clip.RangeStartUs = startUs;
        m_clip.RangeEndUs = endUs;
    }

    // Shows the dialog modally and runs `step` inside its modal loop once it is active.
    // The step must leave the dialog.
    bool runDialog(std::function<void()> step) {
        whenActive(&m_dialog, std::move(step));
        return m_dialog.showCentred(nullptr);
    }

    void press(Direction direction) {
        QToolButton* arrow = direction == Direction::Up ? m_dialog.UpDown1->upButton()
                                                        : m_dialog.UpDown1->downButton();
        QTest::mouseClick(arrow, Qt::LeftButton);
    }

    ClipState m_clip;
    TForm_frames m_dialog{m_clip};
    QStringList m_captions;
    std::vector<FrameChoices> m_accepted;
};

TEST_F(FramesDialogTest, StartsAtOneAndShowsTheLoadedVideosCounts) {
    EXPECT_EQ(m_dialog.imagesPerSecondText(), "1");
    EXPECT_EQ(m_dialog.Label2->text(), "Total frames:");
    EXPECT_EQ(m_dialog.Label1->text(), "Output frames:");
    m_dialog.videoLoaded(250, 4);
    EXPECT_EQ(m_dialog.Label2->text(), "Total frames: 250");
    EXPECT_EQ(m_dialog.Label1->text(), "Output frames: 4");
    m_dialog.showOutputCount(9);
    EXPECT_EQ(m_dialog.Label1->text(), "Output Frames:9");
}

TEST_F(FramesDialogTest, TypedRateRecountsAtOnceButTheMainWindowHearsOnlyOk) {
    struct Case {
        int64_t startUs, endUs;
        const char* typed;
        double rangeSeconds;
        int32_t count;
    };
    const Case cases[] = {
        // The range ends inside the 10 s video, so a time on the range's end counts.
        {0, 2500000, "1", 2.5, 3}, // 0, 1 and 2 s
        {0, 3500000, "1", 3.5, 4}, // 0 .. 3 s
        {0, 4000000, "0", 4.0, 0},
        {0, 4000000, "", 4.0, 5},     // an empty field counts at rate 1: 0 .. 4 s
        {0, 4000000, "0.5", 4.0, 3},  // 0, 2 and 4 s
        {0, 4000000, "30", 4.0, 121}, // above the frame rate, accepted as typed: 0/30 .. 120/30 s
        {0, 4000000, "1..5", 4.0, 5}, // not a number: rate 1
        {1500000, 1500000, "10", 0.0, 1},   // one instant: the picture at it
        {1000000, 3000000, "2.25", 2.0, 5}, // 1 + k / 2.25 s for k = 0 .. 4 (4.5 steps fit)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        setRange(c.startUs, c.endUs);
        EXPECT_TRUE(runDialog([&] {
            typeInto(m_dialog.IPS, c.typed);
            EXPECT_EQ(m_dialog.IPS->text(), c.typed);
            EXPECT_DOUBLE_EQ(m_clip.RangeSeconds, c.rangeSeconds);
            EXPECT_EQ(m_clip.OutputFrameCount, c.count);
            EXPECT_EQ(m_dialog.Label1->text(), "Output Frames:" + QString::number(c.count));
            EXPECT_TRUE(m_captions.isEmpty());
            QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
        }));
        EXPECT_EQ(m_captions, QStringList{QString::number(c.count)});
        EXPECT_EQ(m_dialog.imagesPerSecondText(), c.typed);
        m_captions.clear();
    }
}

TEST_F(FramesDialogTest, SpinArrowsStepByATenthCappedAtTheFrameRateAndFlooredAtATenth) {
    struct Case {
        const char* start;
        std::vector<Direction> presses;
        std::vector<const char*> texts;
    };
    const Direction up = Direction::Up, down = Direction::Down;
    const Case cases[] = {
        {"1", {up, up}, {"1.1", "1.2"}},
        // Parsed anew on every press: no rounding error builds up.
        {"1.8", {up, up, up}, {"1.9", "2", "2.1"}},
        {"25", {up}, {"25"}},
        {"24.95", {up}, {"25"}},
        {"40", {up}, {"25"}},
        {"0.1", {down}, {"0.1"}},
        {"0.15", {down, down}, {"0.05", "0.1"}},
        {"2", {down}, {"1.9"}},
        {"", {up}, {"0.1"}},
        {"", {down}, {"0.1"}},
        {"1..5", {up}, {"0.1"}},
        // Large values take the locale's exponent form, which reads back.
        {"100000000000000000000", {down, down}, {"1E+20", "1E+20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        m_dialog.IPS->setText(c.start);
        EXPECT_TRUE(runDialog([&] {
            for (size_t k = 0; k < c.presses.size(); ++k) {
                press(c.presses[k]);
                EXPECT_EQ(m_dialog.IPS->text(), c.texts[k]);
            }
            QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
        }));
    }
}

TEST_F(FramesDialogTest, ASpinArrowPressRecountsAtOnce) {
    EXPECT_TRUE(runDialog([&] {
        // Over 0 .. 4 s the pictures are those at k / rate for k up to rate x 4.
        press(Direction::Up); // 1.1 x 4 = 4.4: k = 0 .. 4
        EXPECT_EQ(m_clip.OutputFrameCount, 5);
        press(Direction::Up); // 1.2 x 4 = 4.8: k = 0 .. 4
        EXPECT_EQ(m_clip.OutputFrameCount, 5);
        press(Direction::Up); // 1.3 x 4 = 5.2: k = 0 .. 5
        EXPECT_EQ(m_clip.OutputFrameCount, 6);
        EXPECT_EQ(m_dialog.Label1->text(), "Output Frames:6");
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
    EXPECT_EQ(m_captions, QStringList{"6"});
}

TEST_F(FramesDialogTest, KeyFilterKeepsDigitsPointAndBackspaceOnly) {
    QGuiApplication::clipboard()->setText(QStringLiteral("77"));
    EXPECT_TRUE(runDialog([&] {
        QLineEdit* ips = m_dialog.IPS;
        typeInto(ips, QStringLiteral("1a.5b,x -"));
        EXPECT_EQ(ips->text(), "1.5");
        // Nothing stops a second point.
        QTest::keyClick(ips, Qt::Key_Period);
        EXPECT_EQ(ips->text(), "1.5.");
        QTest::keyClick(ips, Qt::Key_Backspace);
        EXPECT_EQ(ips->text(), "1.5");
        // The editing shortcuts work; a paste goes in only when it is a number's digits.
        QTest::keyClick(ips, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(ips->text(), "1.577");
        QGuiApplication::clipboard()->setText(QStringLiteral("7a"));
        QTest::keyClick(ips, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(ips->text(), "1.577");
        QTest::keyClick(ips, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ips, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "1.577");
        QTest::keyClick(ips, Qt::Key_Backspace);
        typeInto(ips, QStringLiteral("1.5"));
        EXPECT_EQ(ips->text(), "1.5");
        // Keys that type nothing work as usual.
        QTest::keyClick(ips, Qt::Key_Home);
        QTest::keyClick(ips, Qt::Key_Delete);
        EXPECT_EQ(ips->text(), ".5");
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
}

TEST_F(FramesDialogTest, PastedTextThatIsNoFiniteNumberCountsAtRateOne) {
    // The key filter keeps letters out, but a paste from the field's menu (or a drop) puts
    // any text in; the count then follows the rule the main window reads the rate by.
    const char* texts[] = {"inf", "-inf", "nan", "Infinity", "1e400"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        m_captions.clear();
        EXPECT_TRUE(runDialog([&] {
            QLineEdit* ips = m_dialog.IPS;
            ips->clear();
            QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
            ips->paste();
            EXPECT_EQ(ips->text(), QString::fromLatin1(text));
            // Rate 1 over 0 .. 4 s: 0, 1, 2, 3 and 4 s.
            EXPECT_EQ(m_clip.OutputFrameCount, 5);
            EXPECT_EQ(m_dialog.Label1->text(), "Output Frames:5");
            EXPECT_EQ(RateFromText(ips->text(), 7.0), 7.0);
            QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
        }));
        EXPECT_EQ(m_captions, QStringList{"5"});
    }
}

TEST_F(FramesDialogTest, UnderACommaLocaleTheFieldHoldsCommasItCanReadBack) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(runDialog([&] {
        typeInto(m_dialog.IPS, QStringLiteral("1.5"));
        EXPECT_EQ(m_dialog.IPS->text(), "1,5");
        EXPECT_EQ(m_clip.OutputFrameCount, 7); // k / 1.5 s for k = 0 .. 6, the last at 4 s
        press(Direction::Up);
        EXPECT_EQ(m_dialog.IPS->text(), "1,6");
        typeInto(m_dialog.IPS, QStringLiteral("1234.5"));
        press(Direction::Up);
        EXPECT_EQ(m_dialog.IPS->text(), "25");
        typeInto(m_dialog.IPS, QStringLiteral("1234.5"));
        press(Direction::Down);
        EXPECT_EQ(m_dialog.IPS->text(), "1234,4");
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
}

TEST_F(FramesDialogTest, ClosingByTheTitleBarGivesBackTheRateAndTheCount) {
    // A first showing accepted at rate 2: 0, 0.5, ... 4 s, count 9.
    EXPECT_TRUE(runDialog([&] {
        typeInto(m_dialog.IPS, QStringLiteral("2"));
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
    ASSERT_EQ(m_clip.OutputFrameCount, 9);
    m_captions.clear();

    EXPECT_FALSE(runDialog([&] {
        typeInto(m_dialog.IPS, QStringLiteral("5"));
        press(Direction::Up);
        EXPECT_EQ(m_dialog.IPS->text(), "5.1");
        EXPECT_EQ(m_clip.OutputFrameCount, 21); // 5.1 x 4 = 20.4: k = 0 .. 20
        closeByTitleBar(&m_dialog);
    }));
    EXPECT_FALSE(m_dialog.Accepted());
    EXPECT_EQ(m_dialog.IPS->text(), "2");
    EXPECT_EQ(m_clip.OutputFrameCount, 9);
    EXPECT_EQ(m_dialog.Label1->text(), "Output Frames:9");
    EXPECT_TRUE(m_captions.isEmpty());
}

TEST_F(FramesDialogTest, ChoicesAreKeptByOkAndGivenBackWithoutIt) {
    EXPECT_EQ(m_dialog.frameChoices(), FrameChoices{}); // none at first
    for (QCheckBox* box : {m_dialog.Scenes, m_dialog.Sharpest, m_dialog.Repeats})
        EXPECT_TRUE(box->isVisibleTo(&m_dialog)) << box->objectName().toStdString();

    // Ticks in order (a click each) and how the dialog ends; then the choices it keeps.
    enum class End { OkButton, EnterInTheField, TitleBar };
    struct Case {
        const char* name;
        std::vector<QCheckBox * TForm_frames::*> clicks;
        End end;
        FrameChoices kept;
    };
    const Case cases[] = {
        {"scenes by OK", {&TForm_frames::Scenes}, End::OkButton, {true, false, false}},
        // The sharpest frame clears scenes, and scenes the sharpest frame.
        {"sharpest clears scenes",
         {&TForm_frames::Sharpest, &TForm_frames::Repeats},
         End::EnterInTheField,
         {false, true, true}},
        {"scenes clears sharpest", {&TForm_frames::Scenes}, End::OkButton, {true, false, true}},
        {"a close without OK gives them back",
         {&TForm_frames::Repeats, &TForm_frames::Sharpest},
         End::TitleBar,
         {true, false, true}},
        {"all cleared", {&TForm_frames::Scenes, &TForm_frames::Repeats}, End::OkButton, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_accepted.clear();
        const bool accepted = runDialog([&] {
            for (QCheckBox* TForm_frames::*box : c.clicks)
                QTest::mouseClick(m_dialog.*box, Qt::LeftButton, {},
                                  QPoint(6, (m_dialog.*box)->height() / 2));
            switch (c.end) {
            case End::OkButton:
                QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
                break;
            case End::EnterInTheField:
                m_dialog.IPS->setFocus();
                QTest::keyClick(m_dialog.IPS, Qt::Key_Return);
                break;
            case End::TitleBar:
                closeByTitleBar(&m_dialog);
                break;
            }
        });
        EXPECT_EQ(accepted, c.end != End::TitleBar);
        EXPECT_EQ(m_dialog.frameChoices(), c.kept);
        if (accepted) {
            ASSERT_EQ(m_accepted.size(), 1u);
            EXPECT_EQ(m_accepted.front(), c.kept);
        } else {
            EXPECT_TRUE(m_accepted.empty());
        }
    }
    // Stored choices that ask for both scenes and the sharpest frame give scenes.
    m_dialog.setFrameChoices({true, true, false});
    EXPECT_EQ(m_dialog.frameChoices(), (FrameChoices{true, false, false}));
}

} // namespace
} // namespace kv
