// The Size dialog: what loading a video writes into it, the fields following each other in
// proportion (rounded halves to even), the key filter, the spin arrows, the radio buttons
// enabling the size controls, OK handing over the caption and the choice, and a close
// without OK giving everything back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <ostream>
#include <vector>

#include "app/dialog_test_support.h"
#include "imaging/size_dialog.h"
#include "kit/message_box.h"
#include "support/ui_test_support.h"

// Failure messages show the text rather than its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kv {
namespace {

using test::whenActive;

// Shows the dialog modally and runs `step` inside its modal loop once it is active. The
// step must leave the dialog (OK, Cancel or close).
bool runDialog(TForm_size& dialog, std::function<void()> step) {
    whenActive(&dialog, std::move(step));
    return dialog.showCentred(nullptr);
}

// Replaces a field's text by typing, as a user would.
void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

class SizeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The ratio the dialog hands back is stored as the main window stores it.
        QObject::connect(&m_dialog, &TForm_size::aspectRatioChanged,
                         [this](double ratio) { m_clip.AspectRatio = ratio; });
        load(1280, 720);
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // What loading a video does to the clip facts and the dialog.
    void load(int width, int height) {
        m_clip.VideoWidth = width;
        m_clip.VideoHeight = height;
        m_clip.AspectRatio = static_cast<double>(width) / height;
        m_dialog.loadVideoSize(width, height);
    }

    // Runs `edit` inside a showing with "User-defined" checked, then leaves by OK.
    bool editUserDefined(const std::function<void()>& edit) {
        return runDialog(m_dialog, [&] {
            QTest::mouseClick(m_dialog.RadioButton2, Qt::LeftButton);
            edit();
            QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
        });
    }

    ClipState m_clip;
    TForm_size m_dialog{m_clip};
};

TEST_F(SizeDialogTest, LoadingAVideoFillsTheFieldsChecksOriginalSizeAndShowsTheRatio) {
    EXPECT_EQ(m_dialog.pic_width->text(), "1280");
    EXPECT_EQ(m_dialog.pic_height->text(), "720");
    EXPECT_TRUE(m_dialog.RadioButton1->isChecked());
    EXPECT_EQ(m_dialog.CheckBox1->text(), "Constrain Proportion  1.78 : 1");
    EXPECT_DOUBLE_EQ(m_clip.AspectRatio, 1280.0 / 720.0);
    EXPECT_TRUE(m_dialog.ConstrainOn());
    EXPECT_EQ(m_dialog.outputSize(), (PictureSize{1280, 720}));
    EXPECT_EQ(m_dialog.sizeCaption(), "1280 x 720");

    // A second video replaces the fields; they are written together, not one from the
    // other through the old ratio.
    load(400, 300);
    EXPECT_EQ(m_dialog.pic_width->text(), "400");
    EXPECT_EQ(m_dialog.pic_height->text(), "300");
    EXPECT_EQ(m_dialog.CheckBox1->text(), "Constrain Proportion  1.33 : 1");
}

TEST_F(SizeDialogTest, RatioCaptionFollowsThePatternAndTheUsersDecimalSeparator) {
    struct Case {
        int width, height;
        QLocale locale;
        const char* caption;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const Case cases[] = {
        {1280, 720, us, "Constrain Proportion  1.78 : 1"},
        {1280, 720, german, "Constrain Proportion  1,78 : 1"},
        {640, 320, us, "Constrain Proportion  2 : 1"},
        {300, 200, us, "Constrain Proportion  1.5 : 1"},
        {720, 1280, us, "Constrain Proportion  .56 : 1"},
        {20000, 1, us, "Constrain Proportion  20000 : 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QLocale::setDefault(c.locale);
        load(c.width, c.height);
        EXPECT_EQ(m_dialog.CheckBox1->text(), c.caption);
    }
}

TEST_F(SizeDialogTest, WithProportionKeptEachFieldSetsTheOtherRoundedHalvesToEven) {
    struct Case {
        int videoWidth, videoHeight;
        bool typeWidth;
        const char* typed;
        const char* other;
    };
    const Case cases[] = {
        {1280, 720, true, "640", "360"}, {1280, 720, false, "100", "178"}, // 177.78
        {400, 200, true, "5", "2"},     // 2.5 rounds to the even 2
        {400, 200, true, "7", "4"},     // 3.5 rounds to the even 4
        {1280, 720, true, "", "0"},     // an empty field counts as 0
        {1280, 720, true, "12.5", "0"}, // so does one the key filter let through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        load(c.videoWidth, c.videoHeight);
        QLineEdit* typedField = c.typeWidth ? m_dialog.pic_width : m_dialog.pic_height;
        QLineEdit* otherField = c.typeWidth ? m_dialog.pic_height : m_dialog.pic_width;
        EXPECT_TRUE(editUserDefined([&] { typeInto(typedField, c.typed); }));
        EXPECT_EQ(typedField->text(), c.typed);
        EXPECT_EQ(otherField->text(), c.other);
    }
}

TEST_F(SizeDialogTest, UncheckedProportionLetsTheFieldsChangeApartAndCheckingItTakesANewRatio) {
    EXPECT_TRUE(editUserDefined([&] {
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
        EXPECT_FALSE(m_dialog.ConstrainOn());
        EXPECT_EQ(m_dialog.CheckBox1->text(), "Constrain Proportion");
        typeInto(m_dialog.pic_width, "300");
        typeInto(m_dialog.pic_height, "200");
        EXPECT_EQ(m_dialog.pic_width->text(), "300");

        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
        EXPECT_TRUE(m_dialog.ConstrainOn());
        EXPECT_DOUBLE_EQ(m_clip.AspectRatio, 1.5);
        EXPECT_EQ(m_dialog.CheckBox1->text(), "Constrain Proportion  1.5 : 1");
        typeInto(m_dialog.pic_width, "600");
        EXPECT_EQ(m_dialog.pic_height->text(), "400");

        // With a height of 0 the ratio and the caption (the unchecked one) stay as they
        // were; the proportion is kept again with the old ratio.
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
        typeInto(m_dialog.pic_height, "0");
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
        EXPECT_TRUE(m_dialog.ConstrainOn());
        EXPECT_DOUBLE_EQ(m_clip.AspectRatio, 1.5);
        EXPECT_EQ(m_dialog.CheckBox1->text(), "Constrain Proportion");
        typeInto(m_dialog.pic_height, "10");
        EXPECT_EQ(m_dialog.pic_width->text(), "15");
    }));
}

TEST_F(SizeDialogTest, KeyFilterLetsThroughDigitsPointAndBackspaceOnly) {
    EXPECT_TRUE(editUserDefined([&] {
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton); // keep the height still
        typeInto(m_dialog.pic_width, "1a2 .-5x+");
        EXPECT_EQ(m_dialog.pic_width->text(), "12.5");
        QTest::keyClick(m_dialog.pic_width, Qt::Key_Backspace);
        EXPECT_EQ(m_dialog.pic_width->text(), "12.");
        typeInto(m_dialog.pic_height, "-240");
        EXPECT_EQ(m_dialog.pic_height->text(), "240");
        // Shortcuts type nothing into the fields: the paste shortcut does not bring the
        // clipboard's letters, minus and spaces in, nor does Alt with a letter or a sign.
        QGuiApplication::clipboard()->setText(QStringLiteral("ab -7 "));
        QLineEdit* width = m_dialog.pic_width;
        QTest::keyClick(width, Qt::Key_End);
        QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(width, Qt::Key_Insert, Qt::ShiftModifier);
        QTest::keyClick(width, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(width, Qt::Key_A, Qt::AltModifier);
        QTest::keyClick(width, Qt::Key_Minus, Qt::AltModifier);
        QTest::keyClick(width, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(width->text(), "12.");
    }));
    // A field that is not a whole number is read as 1.
    EXPECT_EQ(m_dialog.outputSize(), (PictureSize{1, 240}));
}

TEST_F(SizeDialogTest, SpinArrowsStepTheFieldNeverBelowOneAndTheOtherFieldFollows) {
    struct Case {
        const char* start;
        bool up;
        const char* result;
    };
    const Case cases[] = {
        {"1", false, "1"}, {"", true, "1"},    {"abc", true, "1"}, {"0", false, "1"},
        {"5", false, "4"}, {"41", true, "42"}, {"-7", false, "1"},
    };
    EXPECT_TRUE(editUserDefined([&] {
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton); // fields apart
        for (const Case& c : cases) {
            SCOPED_TRACE(c.start);
            m_dialog.pic_width->setText(c.start);
            QToolButton* arrow =
                c.up ? m_dialog.UpDown1->upButton() : m_dialog.UpDown1->downButton();
            QTest::mouseClick(arrow, Qt::LeftButton);
            EXPECT_EQ(m_dialog.pic_width->text(), c.result);
        }
        // The width's arrows write nothing else.
        EXPECT_EQ(m_dialog.pic_height->text(), "720");

        m_dialog.pic_width->setText("1280");
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton); // in proportion again
        m_dialog.pic_height->setText("360");
        EXPECT_EQ(m_dialog.pic_width->text(), "640");
        QTest::mouseClick(m_dialog.UpDown2->upButton(), Qt::LeftButton);
        EXPECT_EQ(m_dialog.pic_height->text(), "361");
        EXPECT_EQ(m_dialog.pic_width->text(), "642"); // 641.78
    }));
}

TEST_F(SizeDialogTest, RadioButtonsEnableTheEightSizeControls) {
    const std::vector<QWidget*> sizeControls = {
        m_dialog.Label1,  m_dialog.Label2,  m_dialog.pic_width, m_dialog.pic_height,
        m_dialog.UpDown1, m_dialog.UpDown2, m_dialog.CheckBox1, m_dialog.ComboBox1,
    };
    // At start "Original Size" is checked and all eight are disabled, as after every later
    // click on it: the dialog opens alike each time.
    TForm_size fresh(m_clip);
    for (QWidget* w : std::initializer_list<QWidget*>{
             fresh.Label1, fresh.Label2, fresh.pic_width, fresh.pic_height, fresh.UpDown1,
             fresh.UpDown2, fresh.CheckBox1, fresh.ComboBox1})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    EXPECT_TRUE(runDialog(m_dialog, [&] {
        QTest::mouseClick(m_dialog.RadioButton2, Qt::LeftButton);
        for (QWidget* w : sizeControls)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        typeInto(m_dialog.pic_width, "320");
        QTest::mouseClick(m_dialog.RadioButton1, Qt::LeftButton);
        for (QWidget* w : sizeControls)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(m_dialog.Label18->isEnabled());
        EXPECT_EQ(m_dialog.pic_width->text(), "320"); // the fields keep their texts
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
}

TEST_F(SizeDialogTest, OkHandsOverTheCaptionAndTheChoiceForTheJob) {
    QSignalSpy captions(&m_dialog, &TForm_size::sizeCaptionChanged);
    EXPECT_TRUE(editUserDefined([&] {
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
        typeInto(m_dialog.pic_width, "320");
        typeInto(m_dialog.pic_height, "240");
        m_dialog.ComboBox1->setCurrentIndex(2);
    }));
    ASSERT_EQ(captions.count(), 1);
    EXPECT_EQ(captions.at(0).at(0).toString(), "320 x 240");
    const SizeChoice choice = m_dialog.sizeChoice();
    EXPECT_EQ(choice.mode, SizeMode::UserDefined);
    EXPECT_EQ(choice.widthText, "320");
    EXPECT_EQ(choice.heightText, "240");
    EXPECT_EQ(choice.filter, ResampleFilter::Sawtooth);
    EXPECT_EQ(m_dialog.outputSize(), (PictureSize{320, 240}));

    // Back to "Original Size": the video's size, although the disabled fields still read
    // 320 and 240.
    EXPECT_TRUE(runDialog(m_dialog, [&] {
        QTest::mouseClick(m_dialog.RadioButton1, Qt::LeftButton);
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
    ASSERT_EQ(captions.count(), 2);
    EXPECT_EQ(captions.at(1).at(0).toString(), "1280 x 720");
    EXPECT_EQ(m_dialog.outputSize(), (PictureSize{1280, 720}));
    EXPECT_EQ(m_dialog.pic_width->text(), "320");

    // The caption shows the texts as they stand, not re-parsed.
    EXPECT_TRUE(editUserDefined([&] { typeInto(m_dialog.pic_width, "012.5"); }));
    EXPECT_EQ(captions.at(2).at(0).toString(), "012.5 x 240");
}

// Every way of leaving without OK gives back the fields, the radio buttons, the check box
// (with its caption and the proportion it stands for) and the filter.
TEST_F(SizeDialogTest, LeavingWithoutOkRestoresTheStateAtOpening) {
    const std::function<void(TForm_size&)> leaves[] = {
        [](TForm_size& d) { QTest::mouseClick(d.Button2, Qt::LeftButton); },
        [](TForm_size& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TForm_size& d) { d.close(); },
    };
    for (size_t i = 0; i < std::size(leaves); ++i) {
        SCOPED_TRACE(i);
        load(1280, 720);
        QSignalSpy captions(&m_dialog, &TForm_size::sizeCaptionChanged);
        const bool accepted = runDialog(m_dialog, [&] {
            QTest::mouseClick(m_dialog.RadioButton2, Qt::LeftButton);
            typeInto(m_dialog.pic_width, "640");
            EXPECT_EQ(m_dialog.pic_height->text(), "360");
            QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
            typeInto(m_dialog.pic_height, "100");
            QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton); // ratio now 6.4
            m_dialog.ComboBox1->setCurrentIndex(0);
            leaves[i](m_dialog);
        });
        EXPECT_FALSE(accepted);
        EXPECT_EQ(captions.count(), 0);
        EXPECT_EQ(m_dialog.pic_width->text(), "1280");
        EXPECT_EQ(m_dialog.pic_height->text(), "720");
        EXPECT_TRUE(m_dialog.RadioButton1->isChecked());
        EXPECT_FALSE(m_dialog.RadioButton2->isChecked());
        EXPECT_FALSE(m_dialog.pic_width->isEnabled());
        EXPECT_TRUE(m_dialog.CheckBox1->isChecked());
        EXPECT_EQ(m_dialog.CheckBox1->text(), "Constrain Proportion  1.78 : 1");
        EXPECT_TRUE(m_dialog.ConstrainOn());
        EXPECT_DOUBLE_EQ(m_clip.AspectRatio, 1280.0 / 720.0);
        EXPECT_EQ(m_dialog.ComboBox1->currentIndex(), 1);
        EXPECT_EQ(m_dialog.outputSize(), (PictureSize{1280, 720}));
    }
}

TEST_F(SizeDialogTest, CancelAfterUncheckingGivesBackAProportionTheFieldsFollow) {
    EXPECT_FALSE(runDialog(m_dialog, [&] {
        QTest::mouseClick(m_dialog.RadioButton2, Qt::LeftButton);
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton);
        QTest::mouseClick(m_dialog.Button2, Qt::LeftButton);
    }));
    EXPECT_TRUE(m_dialog.CheckBox1->isChecked());
    EXPECT_TRUE(m_dialog.ConstrainOn());
    EXPECT_TRUE(editUserDefined([&] { typeInto(m_dialog.pic_width, "640"); }));
    EXPECT_EQ(m_dialog.pic_height->text(), "360");
}

TEST_F(SizeDialogTest, OkRefusesASizeNoPictureCanBeMadeAtAndSaysWhy) {
    test::TestSwitches switches;
    const QString header = TForm_size::kSizeErrorText + "\r";
    struct Case {
        const char* width;
        const char* height;
        const char* reason; // nullptr: taken
    };
    const Case cases[] = {
        {"640320", "360180",
         "The width is 640320 pixels; a picture can be at most 32767 pixels wide."},
        {"320", "40000", "The height is 40000 pixels; a picture can be at most 32767 pixels high."},
        {"20000", "20000",
         "20000 x 20000 is 400000000 pixels; a picture can have at most 268435456 pixels."},
        {"32767", "8192", nullptr}, // 268427264 pixels, just inside
        {"32767", "0", nullptr},    // 0 keeps the video's 720
        {"0", "32767", nullptr},    // and 1280
        {"12.5", "240", nullptr},   // read as 1 x 240
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        MessageBox::clearShown();
        bool stayedOpen = false;
        const bool accepted = runDialog(m_dialog, [&] {
            QTest::mouseClick(m_dialog.RadioButton2, Qt::LeftButton);
            QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton); // fields apart
            typeInto(m_dialog.pic_width, c.width);
            typeInto(m_dialog.pic_height, c.height);
            QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
            stayedOpen = m_dialog.isVisible();
            if (stayedOpen) m_dialog.reject();
        });
        EXPECT_EQ(accepted, c.reason == nullptr);
        EXPECT_EQ(stayedOpen, c.reason != nullptr);
        const QStringList expected = c.reason ? QStringList{header + c.reason} : QStringList{};
        EXPECT_EQ(MessageBox::shownTexts(), expected);
    }
    // "Original Size" is always taken, whatever the disabled fields hold.
    MessageBox::clearShown();
    EXPECT_TRUE(runDialog(m_dialog, [&] {
        m_dialog.pic_width->setText("999999");
        QTest::mouseClick(m_dialog.RadioButton1, Qt::LeftButton);
        QTest::mouseClick(m_dialog.Button1, Qt::LeftButton);
    }));
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
}

TEST_F(SizeDialogTest, SelectAllTakesTheWholeFieldSoTypingReplacesIt) {
    EXPECT_TRUE(editUserDefined([&] {
        QTest::mouseClick(m_dialog.CheckBox1, Qt::LeftButton); // fields apart
        QLineEdit* width = m_dialog.pic_width;
        width->setFocus();
        width->deselect();
        QTest::keyClick(width, Qt::Key_End);
        QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(width->selectedText(), "1280");
        QTest::keyClicks(width, "640");
        EXPECT_EQ(width->text(), "640");
    }));
    EXPECT_EQ(m_dialog.outputSize(), (PictureSize{640, 720}));
}

} // namespace
} // namespace kv
