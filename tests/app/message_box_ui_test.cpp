// The message box seam: texts are recorded instead of shown, questions take the queued
// answers in order, and the program's "\r" line breaks are shown as real ones.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/dialog_test_support.h"
#include "kit/message_box.h"
#include "support/ui_test_support.h"

namespace kv {
namespace {

// Checks message boxes in two modes. With the fixture's switches in force, a call records its text
// and returns at once, and questions draw on a queue filled beforehand. The MessageBoxShown tests
// do without the fixture, so a real QMessageBox blocks the call and a callback registered earlier
// answers it from inside. The line-break conversion is also tested alone, as recorded texts keep
// their "\r".
class MessageBoxTest : public ::testing::Test {
protected:
    test::TestSwitches switches;
};

TEST_F(MessageBoxTest, QuestionsTakeTheQueuedAnswersInOrderThenNo) {
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    // Ok counts as agreement: the third question below reports it as Yes.
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    const QString text =
        QStringLiteral("Task has been finished.\rDo you want to open output folder?");
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Tips"), text), MessageBox::Answer::Yes);
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Tips"), text), MessageBox::Answer::No);
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Tips"), text), MessageBox::Answer::Yes);
    // The queue is used up by now, so the fourth question falls back to No, yet its text is still
    // recorded.
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Tips"), text), MessageBox::Answer::No);
    EXPECT_EQ(MessageBox::shownTexts().size(), 4);
    EXPECT_EQ(MessageBox::shownTexts().front(), text);
}

TEST_F(MessageBoxTest, InformationIsRecordedAndLeavesTheAnswersQueued) {
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    MessageBox::information(nullptr, QStringLiteral("Please input video file."));
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("Please input video file.")});
    // The queued Yes is still there, which shows that information() took no answer.
    EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Tips"), QStringLiteral("?")),
              MessageBox::Answer::Yes);
    MessageBox::clearShown();
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
}

// The real boxes, answered from inside their own modal loop.
TEST(MessageBoxShown, PlainBoxIsTitledKestrovaAndShowsLineBreaks) {
    QString title;
    QString text;
    // Registered before the call, because information() does not return until its box is closed.
    // The strings are copied out while the box still exists.
    test::whenModalActive([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    MessageBox::information(nullptr, QStringLiteral("first\rsecond"));
    EXPECT_EQ(title, QStringLiteral("Kestrova"));
    EXPECT_EQ(text, QStringLiteral("first\nsecond"));
}

TEST(MessageBoxShown, QuestionHasItsCaptionAndEscapeAnswersNo) {
    const struct {
        QMessageBox::StandardButton press; // NoButton: press Escape
        MessageBox::Answer expected;
    } cases[] = {{QMessageBox::Yes, MessageBox::Answer::Yes},
                 {QMessageBox::No, MessageBox::Answer::No},
                 {QMessageBox::NoButton, MessageBox::Answer::No}};
    for (const auto& c : cases) {
        // Fresh for each case, so a caption left from the previous box cannot satisfy the check.
        QString title;
        test::whenModalActive([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            if (c.press == QMessageBox::NoButton) {
                // Escape goes through the box's own key handling and must end as No, so dismissing
                // a question never counts as consent.
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->button(c.press)->click();
            }
        });
        EXPECT_EQ(MessageBox::question(nullptr, QStringLiteral("Tips"), QStringLiteral("?")),
                  c.expected);
        EXPECT_EQ(title, QStringLiteral("Tips"));
    }
}

TEST(MessageBoxText, CarriageReturnsBecomeLineBreaks) {
    // A "\r\n" pair becomes one break, while two "\r" in a row stay two. Replacing each "\r" alone
    // would turn "a\r\nb" into "a\n\nb".
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"Time Error: It may cause by the reasons below.\r1. Incorrect time format.\r2. Start "
         "point shouldn't be longer than End point.",
         "Time Error: It may cause by the reasons below.\n1. Incorrect time format.\n2. Start "
         "point shouldn't be longer than End point."},
        {"a\r\nb", "a\nb"},
        {"a\r\rb", "a\n\nb"},
        {"no break", "no break"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBox::displayText(QString::fromUtf8(c.in)), QString::fromUtf8(c.shown));
    }
}

} // namespace
} // namespace kv
