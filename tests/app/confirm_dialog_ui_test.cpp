// The overwrite confirmation dialog, shown for real and answered from inside its modal
// loop: the button layouts, the answer of each button and of the title bar, the question
// text with its cut name and tooltip, and the test seam. Also the About window.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QTest>

#include <functional>

#include "app/about_dialog.h"
#include "app/dialog_test_support.h"
#include "controls/dax_button.h"
#include "kit/confirm_dialog.h"
#include "support/ui_test_support.h"

namespace kv {
namespace {

using test::whenActive;
using Button = Tsure_Form::Button;

// Each dialog test queues its answer with whenActive before making the blocking call, because
// AskOverwrite and showCentred return only once their window is closed. The queued step then runs
// inside that modal loop, inspects the visible window and clicks, presses a key or closes it. What
// must be seen on screen is copied into locals by the step, and the returned answer is checked
// afterwards. A single Tsure_Form serves every ask within a fixture test, so these tests also
// cover what carries over from one showing to the next.
const QString kQuestion = QStringLiteral("already exist,overwrite currently file?");

// Delivers the close event as if the window system had sent it. It goes through notify because
// sendEvent would reset the spontaneous flag set just before. Only the event is delivered, so
// hiding the window is left to its own close handling.
void closeByTitleBar(QWidget* window) {
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(window, &close);
}

// Gives each test a visible main window of known size and a fresh dialog, which keeps its answer
// record between the asks of that test.
class ConfirmDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_main.setGeometry(50, 40, 903, 669);
        m_main.show();
    }

    // Close has no button and yields nullptr, so ask must branch on it before clicking the result.
    TDaxButton* buttonFor(Button b) {
        switch (b) {
        case Button::Ok:
            return m_form.ok_button;
        case Button::YesToAll:
            return m_form.yesall_button;
        case Button::No:
            return m_form.no_button;
        case Button::Cancel:
            return m_form.cancel_button;
        case Button::Close:
            break;
        }
        return nullptr;
    }

    // Asks about `path` and answers with `b` once the dialog is up; `whileShown` looks at
    // the shown dialog first.
    OverwriteAnswer ask(const QString& path, int32_t layout, Button b,
                        const std::function<void()>& whileShown = {}) {
        // Queued first, since AskOverwrite blocks. The step copies whileShown, but locals that a
        // caller's lambda captures by reference stay valid, because ask does not return until the
        // modal loop has ended. If the dialog never becomes active, whenActive reports a failure
        // and closes it.
        whenActive(&m_form, [this, b, whileShown] {
            if (whileShown) whileShown();
            if (b == Button::Close) {
                closeByTitleBar(&m_form);
            } else {
                QTest::mouseClick(buttonFor(b), Qt::LeftButton);
            }
        });
        return m_form.AskOverwrite(&m_main, path, layout);
    }

    // Declared before m_form, so it is destroyed after it and outlives the dialog shown over it.
    QWidget m_main;
    Tsure_Form m_form;
};

// The buttons sit in four slots, each 95 wide with a gap of 10: 17 + 95 + 10 = 122, then 227 and
// 332. The two-button layout uses the middle slots, so Ok moves to where YesToAll stands in the
// other layout and Cancel to where No stands.
TEST_F(ConfirmDialogTest, ButtonLayouts) {
    struct Place {
        bool shown;
        int left;
    };
    const struct {
        int32_t layout;
        Place ok, yesAll, no, cancel;
    } layouts[] = {
        {Tsure_Form::kTwoButtons, {true, 122}, {false, 0}, {false, 0}, {true, 227}},
        {Tsure_Form::kFourButtons, {true, 17}, {true, 122}, {true, 227}, {true, 332}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        ask(QStringLiteral("/out/OutputPics/clip0.jpg"), l.layout, Button::Cancel, [&] {
            const std::pair<TDaxButton*, Place> expected[] = {{m_form.ok_button, l.ok},
                                                              {m_form.yesall_button, l.yesAll},
                                                              {m_form.no_button, l.no},
                                                              {m_form.cancel_button, l.cancel}};
            for (const auto& [button, place] : expected) {
                SCOPED_TRACE(button->objectName().toStdString());
                // A failed ASSERT leaves only this lambda. The step in ask still goes on to click
                // Cancel, so the dialog closes and the next layout is tried.
                ASSERT_EQ(button->isVisible(), place.shown);
                // A hidden button has no expected place; its left value of 0 in the table is not
                // checked.
                if (!place.shown) continue;
                EXPECT_EQ(button->geometry(), QRect(place.left, 208, 95, 33));
                EXPECT_FALSE(button->Picture().isNull());
            }
        });
    }
}

TEST_F(ConfirmDialogTest, EachAnswerAndTheTitleBarClose) {
    // YesToAll sets Yes as well, so code that reads only Yes still sees consent. No and the title
    // bar both leave all three flags false; only the Cancel button sets Cancelled.
    const struct {
        Button button;
        bool yes, yesToAll, cancelled;
    } rows[] = {
        {Button::Ok, true, false, false},     {Button::YesToAll, true, true, false},
        {Button::No, false, false, false},    {Button::Cancel, false, false, true},
        {Button::Close, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.button));
        // The previous answer was Yes to all: a showing starts from a clean answer.
        m_form.answer().Yes = m_form.answer().YesToAll = m_form.answer().Cancelled = true;
        const OverwriteAnswer a =
            ask(QStringLiteral("/out/OutputPics/clip0.jpg"), Tsure_Form::kFourButtons, row.button);
        EXPECT_EQ(a.Yes, row.yes);
        EXPECT_EQ(a.YesToAll, row.yesToAll);
        EXPECT_EQ(a.Cancelled, row.cancelled);
        // The record keeps the answer after the dialog has closed.
        EXPECT_EQ(m_form.answer().Yes, row.yes);
        EXPECT_EQ(m_form.answer().YesToAll, row.yesToAll);
        EXPECT_EQ(m_form.answer().Cancelled, row.cancelled);
        EXPECT_FALSE(m_form.isVisible());
    }
}

// Although Cancel is on show in this layout, Escape does not count as pressing it: Cancelled stays
// false, so the answer reads as a plain No.
TEST_F(ConfirmDialogTest, EscapeAnswersLikeTheTitleBar) {
    whenActive(&m_form, [this] { QTest::keyClick(&m_form, Qt::Key_Escape); });
    const OverwriteAnswer a =
        m_form.AskOverwrite(&m_main, QStringLiteral("/a/b.png"), Tsure_Form::kTwoButtons);
    EXPECT_FALSE(a.Yes || a.YesToAll || a.Cancelled);
}

// The limit is 40 characters including the extension. A name of 41 keeps its first 40 and gains
// three dots, so it is shown in 43; the 45-character name ends in "friends_00...". A name that
// fits gets no tooltip.
TEST_F(ConfirmDialogTest, QuestionCutsLongNamesAndShowsTheWholeNameAsTooltip) {
    const QString name40 = QString(36, QLatin1Char('a')) + QStringLiteral(".jpg");
    const QString name41 = QString(37, QLatin1Char('b')) + QStringLiteral(".jpg");
    const QString name45 = QStringLiteral("holiday_in_the_mountains_with_friends_000.jpg");
    ASSERT_EQ(name40.size(), 40);
    ASSERT_EQ(name41.size(), 41);
    ASSERT_EQ(name45.size(), 45);
    const struct {
        QString name;
        QString shown;
        QString tooltip;
    } cases[] = {
        {name40, name40, QString()},
        {name41, name41.left(40) + QStringLiteral("..."), name41},
        {name45, name45.left(40) + QStringLiteral("..."), name45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QString label;
        QString tooltip;
        const OverwriteAnswer a = ask(QStringLiteral("/home/me/out/OutputPics/") + c.name,
                                      Tsure_Form::kFourButtons, Button::No, [&] {
                                          // Read while the dialog is up, because the tooltip is
                                          // cleared by the time ask returns.
                                          label = m_form.Label1->text();
                                          tooltip = m_form.Label1->toolTip();
                                      });
        // The answer record separates name and question with a carriage return, while the label
        // needs a line feed in the same place.
        EXPECT_EQ(a.Question, c.shown + QLatin1Char('\r') + kQuestion);
        EXPECT_EQ(label, c.shown + QLatin1Char('\n') + kQuestion);
        EXPECT_EQ(tooltip, c.tooltip);
        // Cleared after the showing, so a later short name cannot inherit the tooltip of an
        // earlier long one.
        EXPECT_TRUE(m_form.Label1->toolTip().isEmpty());
    }
}

TEST(ConfirmQuestion, CountsCharactersNotUtf16Units) {
    // 39 letters and one character outside the basic plane (two UTF-16 units): 40
    // characters, shown whole; one letter more and the cut keeps the pair together.
    const QString wide = QString::fromUcs4(U"\U0001F600", 1);
    // This holds 39 + 2 = 41 UTF-16 units, so a limit counted with QString::size() would cut it,
    // and cutting at 40 units would leave half of the surrogate pair.
    const QString forty = QString(39, QLatin1Char('x')) + wide;
    EXPECT_EQ(Tsure_Form::questionFor(QStringLiteral("/d/") + forty),
              forty + QLatin1Char('\r') + kQuestion);
    const QString fortyOne = QString(39, QLatin1Char('x')) + wide + QLatin1Char('y');
    EXPECT_EQ(Tsure_Form::questionFor(QStringLiteral("/d/") + fortyOne),
              forty + QStringLiteral("...") + QLatin1Char('\r') + kQuestion);
}

TEST_F(ConfirmDialogTest, IsCentredOverTheMainWindow) {
    QPoint at;
    ask(QStringLiteral("/a/b.png"), Tsure_Form::kTwoButtons, Button::Ok,
        [&] { at = m_form.frameGeometry().topLeft(); });
    const QRect main = m_main.frameGeometry();
    const QSize own = m_form.frameGeometry().size();
    // Each size is halved by integer division before subtracting. For widths of 903 and 443 that
    // is 451 - 221 = 230 to the right of the main window's left edge; for heights of 669 and 266
    // it is 334 - 133 = 201 down.
    EXPECT_EQ(at, QPoint(main.left() + main.width() / 2 - own.width() / 2,
                         main.top() + main.height() / 2 - own.height() / 2));
    EXPECT_EQ(m_form.size(), QSize(443, 266));
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Tips"));
}

TEST_F(ConfirmDialogTest, TestModeAnswersFromTheQueueWithoutShowing) {
    test::TestSwitches switches(test::TestSwitches::OverwriteQuestion);
    // Answers are taken in the order they were queued. Two are queued for three asks, so the last
    // ask finds none left and must come back with all flags false, the same as No.
    Tsure_Form::setNextAnswer(Button::No);
    Tsure_Form::setNextAnswer(Button::YesToAll);
    struct Result {
        bool yes, yesToAll, cancelled;
    };
    const Result expected[] = {{false, false, false}, {true, true, false}, {false, false, false}};
    for (const Result& e : expected) {
        // Dirties the record before each ask, to show that the path without a dialog resets it
        // too.
        m_form.answer().Cancelled = true;
        const OverwriteAnswer a =
            m_form.AskOverwrite(&m_main, QStringLiteral("/o/pic1.jpg"), Tsure_Form::kFourButtons);
        EXPECT_EQ(a.Yes, e.yes);
        EXPECT_EQ(a.YesToAll, e.yesToAll);
        EXPECT_EQ(a.Cancelled, e.cancelled);
        EXPECT_FALSE(m_form.isVisible());
    }
    // A question is recorded even when no answer was queued for it. The match is exact, so nothing
    // else may be in the list.
    EXPECT_EQ(Tsure_Form::askedQuestions(),
              QStringList(3, QStringLiteral("pic1.jpg\r") + kQuestion));
}

TEST(AboutWindow, ShowsItsPictureCentredOverTheMainWindowAndClosesByTheTitleBar) {
    QWidget main;
    main.setGeometry(30, 20, 903, 669);
    main.show();
    Tabout_form about;
    QPoint at;
    // The position is taken before the close, while the window is still on screen; the sizes
    // checked later survive hiding.
    whenActive(&about, [&] {
        at = about.frameGeometry().topLeft();
        closeByTitleBar(&about);
    });
    about.showCentred(&main);
    EXPECT_FALSE(about.isVisible());
    const QRect m = main.frameGeometry();
    const QSize own = about.frameGeometry().size();
    EXPECT_EQ(at, QPoint(m.left() + m.width() / 2 - own.width() / 2,
                         m.top() + m.height() / 2 - own.height() / 2));
    EXPECT_EQ(about.size(), QSize(443, 266));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.Image1->geometry(), QRect(0, 0, 443, 266));
    // The pixmap is as large as the label and the window, so the picture fills the window without
    // scaling.
    EXPECT_EQ(about.Image1->pixmap().size(), QSize(443, 266));
}

} // namespace
} // namespace kv
