// The Format dialog: the stored format is read and written, a close without OK gives every
// option back, the labels follow their scroll bars (in the user's number format), the
// colour swatch asks for a colour only when transparency is ticked, and the options the
// job reads come from the controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>

#include "app/dialog_test_support.h"
#include "output/format_dialog.h"
#include "support/test_support.h"

namespace kv {
namespace {

using test::whenActive;

// The slash at the end is needed: iniPath() appends the file name directly, and the same string
// goes to the TForm_Format constructor as its settings folder.
QString folderOf(const test::TempDir& dir) {
    return QString::fromStdString(dir.path().string()) + '/';
}

// The path is spelled the way the dialog spells it, because the test of unwritable settings
// compares it with the text of the error message.
QString iniPath(const test::TempDir& dir) {
    return folderOf(dir) + "Setup.ini";
}

// Puts a format in place before a dialog is built, as the dialog selects its entry while it is
// constructed. The value is text, so a test can also store what is no number; sync() writes it out
// at once.
void storeFormat(const test::TempDir& dir, const QString& value) {
    QSettings ini(iniPath(dir), QSettings::IniFormat);
    ini.setValue("Setup/OutputFormat", value);
    ini.sync();
}

// Reads through a QSettings object of its own, so the result is what was stored and not what the
// dialog holds. A missing key gives an empty string.
QString storedFormat(const test::TempDir& dir) {
    QSettings ini(iniPath(dir), QSettings::IniFormat);
    return ini.value("Setup/OutputFormat").toString();
}

// Shows the dialog modally and runs `step` inside its modal loop once it is active.
bool runDialog(TForm_Format& dialog, std::function<void()> step) {
    // The step has to be handed over before showCentred(), which returns only when the modal loop
    // ends. Each step therefore closes the dialog itself, and the result tells whether it was left
    // with OK.
    whenActive(&dialog, std::move(step));
    return dialog.showCentred(nullptr);
}

// Each test gets a new fixture object and so a new, empty settings folder: without storeFormat() a
// dialog starts as on a first run.
class FormatDialogTest : public ::testing::Test {
protected:
    // The expected texts have a decimal point, so the number format must not depend on the machine
    // that runs the tests.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Runs after a failed assertion too, so the German format that one test sets does not reach
    // the tests after it.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    test::TempDir m_dir;
};

// With nothing stored the dialog starts at JPEG. The value stored on OK is the index in the list
// as text, so entry 7 becomes "7".
TEST_F(FormatDialogTest, ChoosingPngAndOkStoresSevenAndTheNextStartSelectsPng) {
    TForm_Format dialog(folderOf(m_dir));
    EXPECT_EQ(dialog.pictureFormat(), PictureFormat::Jpeg);
    EXPECT_EQ(dialog.buttonCaption(), "JPG");
    QSignalSpy captions(&dialog, &TForm_Format::formatCaptionChanged);

    const bool accepted = runDialog(dialog, [&] {
        dialog.ComboBox1->setCurrentIndex(7);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });

    EXPECT_TRUE(accepted);
    EXPECT_EQ(storedFormat(m_dir), "7");
    // One signal for the whole visit: it comes with OK and not with the change in the list, as the
    // test of leaving without OK shows with a count of 0.
    ASSERT_EQ(captions.count(), 1);
    EXPECT_EQ(captions.at(0).at(0).toString(), "PNG");
    EXPECT_EQ(dialog.pictureFormat(), PictureFormat::Png);

    // A second dialog on the same folder plays the next start of the program, since the settings
    // file is all that the two share.
    TForm_Format nextStart(folderOf(m_dir));
    EXPECT_EQ(nextStart.pictureFormat(), PictureFormat::Png);
    EXPECT_EQ(nextStart.buttonCaption(), "PNG");
    // Only the format survives a restart; the options begin at their defaults.
    EXPECT_EQ(nextStart.currentOptions(), FormatOptions{});
}

// Whole numbers from 0 to 10 are accepted, with a blank before them allowed. "11" is one past the
// last entry, and "7.5" and "9.0" are refused even though the second has a whole value.
TEST_F(FormatDialogTest, StoredValueThatIsNotAFormatIndexSelectsTheFirstEntry) {
    struct Case {
        const char* stored;
        int expected;
    };
    const Case cases[] = {{"abc", 0}, {"11", 0}, {"-1", 0}, {"7.5", 0}, {"", 0},   {"8", 8},
                          {"3", 3},   {" 5", 5}, {"9", 9},  {"10", 10}, {"9.0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        test::TempDir dir;
        storeFormat(dir, c.stored);
        TForm_Format dialog(folderOf(dir));
        EXPECT_EQ(dialog.ComboBox1->currentIndex(), c.expected);
    }
    // Nothing was stored in this folder, so this covers a missing settings file, where the cases
    // above cover a bad value.
    TForm_Format missing(folderOf(m_dir));
    EXPECT_EQ(missing.ComboBox1->currentIndex(), 0);
}

// Every way of leaving without OK: the Cancel button, Escape, a plain close.
TEST_F(FormatDialogTest, LeavingWithoutOkRestoresEveryOptionAndTouchesNoFile) {
    const std::function<void(TForm_Format&)> leaves[] = {
        [](TForm_Format& d) { QTest::mouseClick(d.Button2, Qt::LeftButton); },
        [](TForm_Format& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TForm_Format& d) { d.close(); },
    };
    for (size_t i = 0; i < std::size(leaves); ++i) {
        SCOPED_TRACE(i);
        test::TempDir dir;
        // Stores BMP, which is not the default entry, so that going back to the stored format can
        // be told from a reset to the first entry.
        storeFormat(dir, "1");
        TForm_Format dialog(folderOf(dir));
        // Answers the click on the swatch below without opening a colour dialog. The click counts
        // only because ico_tc is ticked before it.
        dialog.setColourChooser([](const QColor&, QWidget*) { return QColor(10, 20, 30); });
        const FormatOptions before = dialog.currentOptions();
        // The delay text and its label are compared on their own, because equal options would not
        // show that the visible texts went back as well.
        const QString delayBefore = dialog.gifDelayText();
        const QString labelBefore = dialog.Label12->text();
        QSignalSpy captions(&dialog, &TForm_Format::formatCaptionChanged);

        const bool accepted = runDialog(dialog, [&] {
            dialog.ComboBox1->setCurrentIndex(5);
            dialog.TIF_COMBOBOX1->setCurrentIndex(1);
            dialog.TIF_BW->setChecked(true);
            dialog.jpeg_quality->setValue(12);
            dialog.bmp_16->setChecked(true);
            dialog.tga_256->setChecked(true);
            dialog.tga_comession->setChecked(true);
            dialog.ico_tc->setChecked(true);
            QTest::mouseClick(dialog.ico_c, Qt::LeftButton);
            dialog.ico_size_64->setChecked(true);
            dialog.ico_32->setChecked(true);
            dialog.ScrollBar1->setValue(250);
            dialog.ComboBox2->setCurrentIndex(6);
            dialog.DitherColor->setChecked(false);
            // Proves that the changes above reached the options; otherwise the comparison after
            // the dialog has closed would pass without anything having been restored.
            ASSERT_NE(dialog.currentOptions(), before);
            leaves[i](dialog);
        });

        EXPECT_FALSE(accepted);
        EXPECT_EQ(dialog.pictureFormat(), PictureFormat::Bmp);
        EXPECT_EQ(dialog.currentOptions(), before);
        EXPECT_EQ(dialog.gifDelayText(), delayBefore);
        EXPECT_EQ(dialog.Label12->text(), labelBefore);
        EXPECT_EQ(dialog.Label8->text(), "Quality : 90");
        // The groups must follow the restored format: entry 5 had brought up the TIFF group, entry
        // 1 brings back the BMP one. isVisibleTo() is used because the dialog itself is closed
        // here, which makes isVisible() false for both.
        EXPECT_FALSE(dialog.TIF_SETUP->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.bmp_setup->isVisibleTo(&dialog));
        EXPECT_EQ(storedFormat(dir), "1");
        EXPECT_EQ(captions.count(), 0);
    }
}

TEST_F(FormatDialogTest, OkKeepsTheOptionsForTheRestOfTheRun) {
    TForm_Format dialog(folderOf(m_dir));
    // Confirms an animated GIF with bar position 50, a delay of 0.5 s. These values become the
    // state that a later Cancel returns to, in place of the defaults.
    runDialog(dialog, [&] {
        dialog.ComboBox1->setCurrentIndex(2);
        dialog.ScrollBar1->setValue(50);
        dialog.ComboBox2->setCurrentIndex(6);
        dialog.DitherColor->setChecked(false);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    });
    // A second showing left with Cancel goes back to what the first one confirmed.
    runDialog(dialog, [&] {
        // Position 400 would be 4 s; the 0.5 s expected below shows that Cancel dropped it.
        dialog.ScrollBar1->setValue(400);
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    });
    const FormatOptions o = dialog.currentOptions();
    EXPECT_EQ(dialog.pictureFormat(), PictureFormat::AnimatedGif);
    EXPECT_EQ(o.gifQuality, GifQuality::Monochrome);
    EXPECT_FALSE(o.gifDither);
    EXPECT_DOUBLE_EQ(o.gifDelaySeconds, 0.5);
}

TEST_F(FormatDialogTest, LabelsFollowTheirScrollBars) {
    TForm_Format dialog(folderOf(m_dir));
    // The delay bar, its text and its label agree from the start, at 0.1 s.
    EXPECT_EQ(dialog.ScrollBar1->value(), 10);
    EXPECT_EQ(dialog.gifDelayText(), "0.1");
    EXPECT_EQ(dialog.Label12->text(), "Time delay for each picture : 0.1 second(s).");
    EXPECT_DOUBLE_EQ(dialog.currentOptions().gifDelaySeconds, 0.1);
    EXPECT_EQ(dialog.Label8->text(), "Quality : 90");

    dialog.jpeg_quality->setValue(37);
    EXPECT_EQ(dialog.Label8->text(), "Quality : 37");
    EXPECT_EQ(dialog.currentOptions().jpegQuality, 37);

    // The position counts hundredths of a second: 37 gives 0.37. Zeros at the end are dropped, so
    // 50 reads "0.5" and 500 reads "5".
    struct Case {
        int position;
        const char* text;
    };
    for (const Case c : {Case{1, "0.01"}, Case{37, "0.37"}, Case{50, "0.5"}, Case{500, "5"}}) {
        SCOPED_TRACE(c.position);
        dialog.ScrollBar1->setValue(c.position);
        EXPECT_EQ(dialog.gifDelayText(), c.text);
        EXPECT_EQ(dialog.Label12->text(),
                  QString("Time delay for each picture : %1 second(s).").arg(c.text));
        EXPECT_DOUBLE_EQ(dialog.currentOptions().gifDelaySeconds, c.position / 100.0);
    }

    // A user whose numbers use a decimal comma sees and keeps the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The bar stands at 500 after the loop, so this is a real change and the text is written anew
    // under the German format. Reading it back as 0.37 shows that the comma is understood as well
    // as shown.
    dialog.ScrollBar1->setValue(37);
    EXPECT_EQ(dialog.gifDelayText(), "0,37");
    EXPECT_DOUBLE_EQ(dialog.currentOptions().gifDelaySeconds, 0.37);
}

// The text is what counts for the delay, not the bar: "0.5" is taken while the bar still stands at
// 10. "nan" and "inf" are in the list because Qt's number parsing accepts them, so a check for a
// failed parse alone would let them through.
TEST_F(FormatDialogTest, DelayTextThatDoesNotParseCountsAsOneTenth) {
    TForm_Format dialog(folderOf(m_dir));
    dialog.ani_delay->setText("0.5");
    EXPECT_DOUBLE_EQ(dialog.currentOptions().gifDelaySeconds, 0.5);
    for (const char* text : {"", "abc", "nan", "inf"}) {
        SCOPED_TRACE(text);
        dialog.ani_delay->setText(text);
        EXPECT_DOUBLE_EQ(dialog.currentOptions().gifDelaySeconds, 0.1);
    }
}

TEST_F(FormatDialogTest, SwatchAsksForAColourOnlyWhenTransparencyIsTicked) {
    TForm_Format dialog(folderOf(m_dir));
    int asked = 0;
    // The chooser below holds this by reference, so the test changes the user's answer between
    // clicks; an empty value means that the colour dialog was cancelled.
    std::optional<QColor> answer = QColor(1, 2, 3);
    dialog.setColourChooser([&](const QColor& current, QWidget*) {
        ++asked;
        // The chooser must be offered the colour that the swatch shows at that moment: white at
        // the first call, (1, 2, 3) at the second.
        EXPECT_EQ(current, dialog.ico_c->colour());
        return answer;
    });
    dialog.ComboBox1->setCurrentIndex(8);
    dialog.show();

    // Transparency is not ticked yet, so the click neither asks nor changes the white swatch.
    QTest::mouseClick(dialog.ico_c, Qt::LeftButton);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(dialog.ico_c->colour(), QColor(Qt::white));

    dialog.ico_tc->setChecked(true);
    QTest::mouseClick(dialog.ico_c, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.ico_c->colour(), QColor(1, 2, 3));
    EXPECT_EQ(dialog.currentOptions().iconTransparentColor, (PaletteEntry{1, 2, 3}));
    EXPECT_TRUE(dialog.currentOptions().iconTransparent);

    answer.reset(); // the user cancels the colour dialog
    QTest::mouseClick(dialog.ico_c, Qt::LeftButton);
    // The count shows that the question was asked again, so the colour stayed because of the
    // cancelled answer and not because the click was ignored.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dialog.ico_c->colour(), QColor(1, 2, 3));
    dialog.hide();
}

TEST_F(FormatDialogTest, EachFormatShowsItsOwnGroupOrNone) {
    TForm_Format dialog(folderOf(m_dir));
    // isVisible() is true only inside a window that is shown, so the dialog has to be open. show()
    // is not modal and lets the test go on.
    dialog.show();
    QGroupBox* const groups[] = {dialog.jpeg_setup, dialog.bmp_setup, dialog.tga_setup,
                                 dialog.TIF_SETUP,  dialog.ICO_SETUP, dialog.gif_setup,
                                 dialog.webp_setup, dialog.avif_setup};
    // Indexed by the position in the format list. nullptr marks a format without options; it
    // equals no entry of `groups`, so the loop then expects every group to be hidden.
    QGroupBox* const expected[kPictureFormatCount] = {
        dialog.jpeg_setup, dialog.bmp_setup,  dialog.gif_setup, nullptr,
        dialog.tga_setup,  dialog.TIF_SETUP,  nullptr,          nullptr,
        dialog.ICO_SETUP,  dialog.webp_setup, dialog.avif_setup};
    for (int i = 0; i < kPictureFormatCount; ++i) {
        SCOPED_TRACE(i);
        dialog.ComboBox1->setCurrentIndex(i);
        for (QGroupBox* g : groups) {
            EXPECT_EQ(g->isVisible(), g == expected[i]) << g->objectName().toStdString();
            if (g == expected[i]) {
                // The groups share one place in the dialog, which works only because no two of
                // them are visible together.
                EXPECT_EQ(g->pos(), QPoint(100, 58));
            }
        }
    }
    dialog.hide();
}

TEST_F(FormatDialogTest, OptionsReadFromTheControls) {
    TForm_Format dialog(folderOf(m_dir));
    // Ties the initial state of the controls to the defaults in FormatOptions: changing one
    // without the other fails here.
    EXPECT_EQ(dialog.currentOptions(), FormatOptions{});

    // The list stays at its first entry throughout, so the options of all groups are read
    // whichever format is selected.
    dialog.bmp_bw1->setChecked(true);
    dialog.tga_bw->setChecked(true);
    dialog.TIF_256->setChecked(true);
    dialog.TIF_COMBOBOX1->setCurrentIndex(3);
    dialog.ico_16->setChecked(true);
    dialog.ico_size_16->setChecked(true);
    dialog.ComboBox2->setCurrentIndex(2);
    const FormatOptions o = dialog.currentOptions();
    EXPECT_EQ(o.bmpDepth, BmpDepth::BlackWhiteDithered);
    EXPECT_EQ(o.targaDepth, TargaDepth::Monochrome);
    EXPECT_EQ(o.tiffDepth, TiffDepth::Colors256);
    EXPECT_EQ(o.tiffCompression, TiffCompression::Zip);
    EXPECT_EQ(o.iconDepth, IconDepth::Colors16);
    EXPECT_EQ(o.iconSizePx, 16);
    EXPECT_EQ(o.gifQuality, GifQuality::Netscape216);
}

// The two web formats follow the nine: their entries, the stored values 9 and 10, the
// button caption, a restart, and their options read from their own group.
TEST_F(FormatDialogTest, WebFormatsAreStoredAfterTheNineWithTheirOwnOptions) {
    struct Row {
        PictureFormat format;
        const char* listText;
        const char* stored;
        const char* caption;
    };
    const Row rows[] = {{PictureFormat::WebP, "WebP (*.webp)", "9", "WebP"},
                        {PictureFormat::Avif, "AVIF (*.avif)", "10", "AVIF"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        test::TempDir dir;
        TForm_Format dialog(folderOf(dir));
        // The enum value serves as the list index below, so the order of the entries and that of
        // PictureFormat must stay the same.
        ASSERT_EQ(dialog.ComboBox1->count(), 11);
        const int index = static_cast<int>(row.format);
        EXPECT_EQ(dialog.ComboBox1->itemText(index), row.listText);
        QSignalSpy captions(&dialog, &TForm_Format::formatCaptionChanged);
        EXPECT_TRUE(runDialog(dialog, [&] {
            dialog.ComboBox1->setCurrentIndex(index);
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        }));
        EXPECT_EQ(storedFormat(dir), row.stored);
        ASSERT_EQ(captions.count(), 1);
        EXPECT_EQ(captions.at(0).at(0).toString(), row.caption);
        TForm_Format nextStart(folderOf(dir));
        EXPECT_EQ(nextStart.pictureFormat(), row.format);
        EXPECT_EQ(nextStart.buttonCaption(), row.caption);
    }

    // The loop used folders of its own, so this dialog starts from the defaults.
    TForm_Format dialog(folderOf(m_dir));
    FormatOptions o = dialog.currentOptions();
    EXPECT_EQ(o.webpQuality, 89);
    EXPECT_FALSE(o.webpLossless);
    EXPECT_EQ(o.avifQuality, 70);
    EXPECT_EQ(o.avifSpeed, kAvifDefaultSpeed);
    dialog.webp_quality->setValue(55);
    dialog.avif_quality->setValue(42);
    dialog.avif_speed->setValue(3);
    EXPECT_EQ(dialog.webp_quality_label->text(), "Quality : 55");
    EXPECT_EQ(dialog.avif_quality_label->text(), "Quality : 42");
    // Only the start of the label is compared, so the rest of its text is free to change.
    EXPECT_TRUE(dialog.avif_speed_label->text().startsWith("Speed : 3"));
    EXPECT_TRUE(dialog.webp_quality->isEnabled());
    dialog.webp_lossless->setChecked(true);
    EXPECT_FALSE(dialog.webp_quality->isEnabled()); // lossless has no quality to choose
    o = dialog.currentOptions();
    // Ticking lossless disables the quality bar but does not lose its value.
    EXPECT_EQ(o.webpQuality, 55);
    EXPECT_TRUE(o.webpLossless);
    EXPECT_EQ(o.avifQuality, 42);
    EXPECT_EQ(o.avifSpeed, 3);
    EXPECT_EQ(o.jpegQuality, 90); // each format has its own quality
}

TEST_F(FormatDialogTest, UnwritableSettingsKeepTheDialogOpenAndTheCaption) {
    // A folder in place of the settings file: QSettings cannot write it.
    std::filesystem::create_directory(m_dir.path() / "Setup.ini");
    TForm_Format dialog(folderOf(m_dir));
    QString reported;
    // Catches the error text, so that the test can compare it with the path of the settings file.
    dialog.setErrorReporter([&](QWidget*, const QString& text) { reported = text; });
    QSignalSpy captions(&dialog, &TForm_Format::formatCaptionChanged);

    const bool accepted = runDialog(dialog, [&] {
        dialog.ComboBox1->setCurrentIndex(7);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        // OK could not store the format, so the dialog must still be open. The Cancel after it
        // ends the modal loop and is the reason for the result false.
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
    });

    EXPECT_FALSE(accepted);
    EXPECT_EQ(reported, "Unable to write to " + iniPath(m_dir));
    EXPECT_EQ(captions.count(), 0);
    EXPECT_EQ(dialog.pictureFormat(), PictureFormat::Jpeg);
}

} // namespace
} // namespace kv
