// The TimeSet dialog: the fields filled from the stored range, the digit-only key filter,
// the leave rule, OK's checks with the exact error text (the dialog stays open and nothing
// changes), OK's steps in their order through its signals, and Cancel or the title
// bar giving the fields back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/dialog_test_support.h"
#include "kit/message_box.h"
#include "range/time_dialog.h"
#include "support/ui_test_support.h"

// Failure messages show the text rather than its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kv {
namespace {

using test::whenActive;

const QString kTimeError =
    QStringLiteral("Time Error: It may cause by the reasons below.\r1. Incorrect time format."
                   "\r2. Start point shouldn't be longer than End point.");

void closeByTitleBar(QWidget* window) {
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(window, &close);
}

// Goes into a field and replaces its text by typing (a typed digit replaces the
// selection).
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

// One call the dialog made to the main window, with the range it saw at that moment.
struct HostCall {
    std::string what;
    int64_t argUs = 0;
    int64_t rangeStartUs = 0;
    int64_t rangeEndUs = 0;
    QString startText, endText;
};

class TimeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A loaded video of 1:02:05.4 with the whole video as the range.
        setVideo(3725400000);
    }

    void setVideo(int64_t durationUs) {
        m_clip.FrameRate = 25;
        m_clip.DurationUs = durationUs;
        m_clip.TotalFrames = durationUs / 40000;
        m_clip.RangeStartUs = 0;
        m_clip.RangeEndUs = durationUs;
        m_clip.PositionUs = 0;
    }

    // Records the dialog's signals as the main window would receive them.
    std::unique_ptr<TForm_time> recordingDialog() {
        auto dialog = std::make_unique<TForm_time>(m_clip);
        QObject::connect(dialog.get(), &TForm_time::seekRequested, [this](int64_t t) {
            record("seek", t);
            m_cursorDuringSeek = m_dialog->cursor().shape();
            if (m_duringSeek) m_duringSeek();
        });
        // The range the dialog hands back is stored as the main window stores it.
        QObject::connect(dialog.get(), &TForm_time::rangeChosen,
                         [this](int64_t startUs, int64_t endUs) {
                             m_clip.PositionUs = startUs;
                             m_clip.RangeStartUs = startUs;
                             m_clip.RangeEndUs = endUs;
                         });
        QObject::connect(dialog.get(), &TForm_time::rangeChanged,
                         [this](const QString& start, const QString& end) {
                             record("rangeChanged");
                             m_calls.back().startText = start;
                             m_calls.back().endText = end;
                         });
        return dialog;
    }

    void record(const char* what, int64_t argUs = 0) {
        m_calls.push_back({what, argUs, m_clip.RangeStartUs, m_clip.RangeEndUs, {}, {}});
    }

    // Opens the dialog as the gear button does and runs `step` inside its modal loop once
    // it is active. The step must leave the dialog.
    bool open(std::function<void()> step) {
        whenActive(m_dialog.get(), std::move(step));
        return m_dialog->openForRange(nullptr);
    }

    void typeRange(const char* start, const char* end) {
        const QString s = QString::fromLatin1(start), e = QString::fromLatin1(end);
        typeInto(m_dialog->SH_EDIT, s.mid(0, 2));
        typeInto(m_dialog->SM_EDIT, s.mid(3, 2));
        typeInto(m_dialog->SS_EDIT, s.mid(6, 2));
        typeInto(m_dialog->EH_EDIT, e.mid(0, 2));
        typeInto(m_dialog->EM_EDIT, e.mid(3, 2));
        typeInto(m_dialog->ES_EDIT, e.mid(6, 2));
    }

    QStringList fields() const {
        return {m_dialog->SH_EDIT->text(), m_dialog->SM_EDIT->text(), m_dialog->SS_EDIT->text(),
                m_dialog->EH_EDIT->text(), m_dialog->EM_EDIT->text(), m_dialog->ES_EDIT->text()};
    }

    test::TestSwitches m_switches;
    ClipState m_clip;
    std::vector<HostCall> m_calls;
    Qt::CursorShape m_cursorDuringSeek = Qt::ArrowCursor;
    std::function<void()> m_duringSeek;
    std::unique_ptr<TForm_time> m_dialog = recordingDialog();
};

TEST_F(TimeDialogTest, OpensWithTheStoredPointsAsHoursOfTheDay) {
    struct Case {
        int64_t startUs, endUs;
        QStringList fields;
    };
    const Case cases[] = {
        {0, 3725400000, {"00", "00", "00", "01", "02", "05"}},
        {61999000, 62000000, {"00", "01", "01", "00", "01", "02"}},
        // Beyond a day the hours count modulo 24.
        {90000000000, 90061000000, {"01", "00", "00", "01", "01", "01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startUs);
        m_clip.RangeStartUs = c.startUs;
        m_clip.RangeEndUs = c.endUs;
        QStringList shown;
        EXPECT_FALSE(open([&] {
            shown = fields();
            QTest::mouseClick(m_dialog->Button2, Qt::LeftButton);
        }));
        EXPECT_EQ(shown, c.fields);
    }
}

TEST_F(TimeDialogTest, AValidRangeGoesThroughOksStepsInOrder) {
    EXPECT_TRUE(open([&] {
        typeRange("00:00:90", "01:00:00");
        QTest::mouseClick(m_dialog->Button1, Qt::LeftButton);
    }));
    EXPECT_TRUE(m_dialog->Accepted());
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(m_clip.RangeStartUs, 90000000);
    EXPECT_EQ(m_clip.RangeEndUs, 3600000000);
    EXPECT_EQ(m_clip.PositionUs, 90000000);

    ASSERT_EQ(m_calls.size(), 2u);
    // The seek comes before the range is stored, under the hourglass.
    EXPECT_EQ(m_calls[0].what, "seek");
    EXPECT_EQ(m_calls[0].argUs, 90000000);
    EXPECT_EQ(m_calls[0].rangeStartUs, 0);
    EXPECT_EQ(m_calls[0].rangeEndUs, 3725400000);
    EXPECT_EQ(m_cursorDuringSeek, Qt::WaitCursor);
    EXPECT_EQ(m_dialog->cursor().shape(), Qt::ArrowCursor);
    // The range signal sees the new range.
    EXPECT_EQ(m_calls[1].what, "rangeChanged");
    EXPECT_EQ(m_calls[1].rangeStartUs, 90000000);
    EXPECT_EQ(m_calls[1].rangeEndUs, 3600000000);
    EXPECT_EQ(m_calls[1].startText, "Start point: 00:01:30");
    EXPECT_EQ(m_calls[1].endText, "End point: 01:00:00");
}

TEST_F(TimeDialogTest, OkChecksBothPointsAgainstTheVideo) {
    struct Case {
        int64_t durationUs;
        const char* start;
        const char* end;
        bool accepted;
        QString reason; // the line under the general text that names the fault
    };
    const QString point = QLocale().decimalPoint();
    const Case cases[] = {
        // The end rounded down to the second, or exactly the duration.
        {3725400000, "00:00:00", "01:02:05", true, {}},
        {60000000, "00:00:00", "00:01:00", true, {}},
        {60000000, "00:00:59", "00:01:00", true, {}},
        {60000000, "00:00:00", "00:01:01", false,
         "The end point 00:01:01 lies after the end of the video (00:01:00)."},
        {3725400000, "00:00:00", "01:02:06", false,
         "The end point 01:02:06 lies after the end of the video (01:02:05" + point + "4)."},
        {60000000, "02:00:00", "00:00:30", false,
         "The start point 02:00:00 lies after the end of the video (00:01:00)."},
        // Start equal to end, after end, or at the duration.
        {60000000, "00:00:30", "00:00:30", false,
         "The end point 00:00:30 is the start point; it has to come after it."},
        {3725400000, "00:01:30", "00:00:90", false,
         "The end point 00:00:90 is the start point; it has to come after it."},
        {60000000, "00:00:40", "00:00:30", false,
         "The end point 00:00:30 comes before the start point 00:00:40."},
        {60000000, "00:01:00", "00:01:00", false,
         "The end point 00:01:00 is the start point; it has to come after it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        setVideo(c.durationUs);
        m_calls.clear();
        MessageBox::clearShown();
        bool stayedOpen = false;
        const bool accepted = open([&] {
            typeRange(c.start, c.end);
            QTest::mouseClick(m_dialog->Button1, Qt::LeftButton);
            stayedOpen = m_dialog->isVisible();
            if (stayedOpen) {
                // The typed values are still there.
                EXPECT_EQ(m_dialog->SH_EDIT->text() + ":" + m_dialog->SM_EDIT->text() + ":" +
                              m_dialog->SS_EDIT->text(),
                          c.start);
                QTest::mouseClick(m_dialog->Button2, Qt::LeftButton);
            }
        });
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(stayedOpen, !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
            EXPECT_EQ(m_calls.size(), 2u);
        } else {
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{kTimeError + "\r" + c.reason});
            EXPECT_TRUE(m_calls.empty());
            EXPECT_EQ(m_clip.RangeStartUs, 0);
            EXPECT_EQ(m_clip.RangeEndUs, c.durationUs);
            EXPECT_EQ(m_clip.PositionUs, 0);
        }
    }
}

TEST_F(TimeDialogTest, AnEmptiedFieldBecomesZeroWhenLeftAndOkRefusesIt) {
    EXPECT_TRUE(open([&] {
        typeInto(m_dialog->SM_EDIT, "");
        EXPECT_EQ(m_dialog->SM_EDIT->text(), "");
        QTest::mouseClick(m_dialog->Button1, Qt::LeftButton);
        EXPECT_EQ(m_dialog->SM_EDIT->text(), "0");
        EXPECT_TRUE(m_dialog->isVisible());
        // A refused OK leaves the dialog working: a corrected range is taken.
        typeInto(m_dialog->SM_EDIT, "01");
        QTest::mouseClick(m_dialog->Button1, Qt::LeftButton);
        EXPECT_FALSE(m_dialog->isVisible());
        if (m_dialog->isVisible()) m_dialog->reject();
    }));
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{kTimeError +
                          "\rThe start point 00:0:00 is not a time: each field needs two digits."});
    EXPECT_EQ(m_clip.RangeStartUs, 60000000);
}

TEST_F(TimeDialogTest, LeavingAFieldPadsItWithOneZero) {
    EXPECT_FALSE(open([&] {
        QLineEdit* fields[] = {m_dialog->SH_EDIT, m_dialog->SM_EDIT, m_dialog->SS_EDIT};
        typeInto(m_dialog->SH_EDIT, "7");
        QTest::keyClick(m_dialog->SH_EDIT, Qt::Key_Tab);
        EXPECT_EQ(fields[0]->text(), "07");
        EXPECT_TRUE(m_dialog->SM_EDIT->hasFocus());
        typeInto(m_dialog->SM_EDIT, "");
        QTest::mouseClick(m_dialog->SS_EDIT, Qt::LeftButton);
        EXPECT_EQ(fields[1]->text(), "0");
        typeInto(m_dialog->SS_EDIT, "12");
        QTest::keyClick(m_dialog->SS_EDIT, Qt::Key_Tab);
        EXPECT_EQ(fields[2]->text(), "12");
        // Losing the activation to another window (a message box) is not leaving the field.
        typeInto(m_dialog->EH_EDIT, "");
        QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(m_dialog->EH_EDIT, &deactivated);
        EXPECT_EQ(m_dialog->EH_EDIT->text(), "");
        QTest::mouseClick(m_dialog->Button2, Qt::LeftButton);
    }));
}

TEST_F(TimeDialogTest, OnlyDigitsCanBeTyped) {
    QGuiApplication::clipboard()->setText(QStringLiteral("12"));
    EXPECT_FALSE(open([&] {
        QLineEdit* field = m_dialog->SS_EDIT;
        typeInto(field, "");
        QTest::keyClicks(field, "a-.4 x9");
        EXPECT_EQ(field->text(), "49");
        // At most two characters.
        QTest::keyClick(field, Qt::Key_5);
        EXPECT_EQ(field->text(), "49");
        // Backspace and the copy and paste shortcuts are typed characters too.
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), "49");
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), "49");
        // Keys that type nothing work as usual.
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_EQ(field->text(), "4");
        QTest::mouseClick(m_dialog->Button2, Qt::LeftButton);
    }));
}

TEST_F(TimeDialogTest, CancelAndTheTitleBarGiveTheFieldsBackAndChangeNothing) {
    const QStringList atOpening = {"00", "00", "00", "01", "02", "05"};
    const std::function<void()> leaves[] = {
        [&] { QTest::mouseClick(m_dialog->Button2, Qt::LeftButton); },
        [&] { closeByTitleBar(m_dialog.get()); },
        [&] { QTest::keyClick(m_dialog.get(), Qt::Key_Escape); },
    };
    for (size_t k = 0; k < std::size(leaves); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(open([&] {
            typeRange("00:00:10", "00:00:20");
            leaves[k]();
        }));
        EXPECT_EQ(fields(), atOpening);
        EXPECT_EQ(m_clip.RangeStartUs, 0);
        EXPECT_EQ(m_clip.RangeEndUs, 3725400000);
        EXPECT_TRUE(m_calls.empty());
    }
}

TEST_F(TimeDialogTest, OkSetsTheRangeOnceWhateverArrivesDuringItsSeek) {
    // The seek lets events run: a second OK, Cancel, Escape and the title bar's close
    // arriving meanwhile are ignored.
    m_duringSeek = [&] {
        m_duringSeek = nullptr;
        typeRange("00:00:20", "00:00:30");
        QTest::mouseClick(m_dialog->Button1, Qt::LeftButton);
        QTest::mouseClick(m_dialog->Button2, Qt::LeftButton);
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        closeByTitleBar(m_dialog.get());
        EXPECT_TRUE(m_dialog->isVisible());
    };
    EXPECT_TRUE(open([&] {
        typeRange("00:00:10", "00:01:00");
        QTest::mouseClick(m_dialog->Button1, Qt::LeftButton);
    }));
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[0].what, "seek");
    EXPECT_EQ(m_clip.RangeStartUs, 10000000);
    EXPECT_EQ(m_clip.RangeEndUs, 60000000);
}

} // namespace
} // namespace kv
