// The hostile inputs dropped on the main window: each ends in the program's message with
// the window still usable, or loads and plays, steps and seeks to its end. Only the
// dropped file is ever opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "hardening/hardening_support.h"
#include "hardening/hostile_cases.h"
#include "kit/message_box.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;
using kv::test::Case;
using kv::test::Expect;

namespace {

const QString kRefused = "Fail to recognize the video format!";

class HostileLoad : public test::MainWindowTest, public ::testing::WithParamInterface<Case> {
protected:
    test::HostileCopy files;
};

TEST_P(HostileLoad, EndsInTheMessageOrLoadsAndPlays) {
    // A good video first, so a refusal has something to leave alone.
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    ASSERT_TRUE(MessageBox::shownTexts().isEmpty());
    MessageBox::clearShown();

    test::OpenWatch watch(files.path());
    w->LoadDroppedFiles({QString::fromStdString(files.file(GetParam().name))});
    const QStringList shown = MessageBox::shownTexts();
    const bool refused = shown == QStringList{kRefused};
    const Expect expect = GetParam().expect;
    if (expect == Expect::Refused) {
        EXPECT_TRUE(refused) << shown.join("|").toStdString();
    } else if (expect == Expect::Either) {
        EXPECT_TRUE(refused || shown.isEmpty()) << shown.join("|").toStdString();
    } else {
        EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
    }
    EXPECT_TRUE(drive(w).OPEN_BUTTON()->isEnabled());

    if (refused) {
        EXPECT_TRUE(drive(w).path()->text().isEmpty());
    }
    // Whatever stays enabled must work: after a refused open the decoder holds no file
    // while the previous video's controls may still be enabled. Play to the end, step,
    // seek to the middle and click the bar.
    MessageBox::clearShown();
    w->PLAY_BUTTONClick();
    EXPECT_FALSE(drive(w).Playing());
    w->STOP_BUTTONClick();
    w->NEXT_BUTTONClick();
    w->PREV_BUTTONClick();
    w->MYSeek(w->clip().DurationUs / 2);
    w->Image9MouseDown(10);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    for (const std::string& name : watch.opened())
        EXPECT_EQ(name, GetParam().name) << "opened another file: " << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileLoad, ::testing::ValuesIn(test::kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

} // namespace
