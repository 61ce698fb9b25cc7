// Capturing the preview's picture from the main window offscreen, and the output folder's
// chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

// Each test gets a freshly opened window. The save dialog, the folder chooser and the overwrite
// question take answers set beforehand, so an answer has to be in place before the click that uses
// it.
class Capture : public test::MainWindowTest {
protected:
    void SetUp() override {
        // Turned on before the window opens. Two tests below count the overwrite questions, and
        // their Cancel answer matters only if the question is asked.
        switches.turnOn(test::TestSwitches::OverwriteQuestion);
        openWindow();
    }
    // Reads a saved file back through the decoder and recognises which frame of the clip it shows;
    // -1 means it could not be loaded or decoded. With inverted, every byte is flipped back first:
    // a 30 saved as 225 becomes 255 - 225 = 30 again.
    int indexIn(const std::string& file, bool inverted = false) {
        TFFDecoder reader;
        if (!reader.LoadFile(file) || !reader.Decode()) return -1;
        Picture p;
        reader.CopyToBitmap(p);
        if (inverted)
            for (size_t i = 0; i < p.sizeBytes(); ++i)
                p.data()[i] = 255 - p.data()[i];
        return test::frameIndexOf(p);
    }
};

TEST_F(Capture, WithoutAPictureSaysSo) {
    // Nothing has been loaded, and no dialog answer is set: the message has to come instead of a
    // file.
    w->CAP_BUTTONClick();
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_TRUE(MessageBox::shownTexts().front().startsWith("***ReadFrame failed: "));
}

TEST_F(Capture, SavesTheShownPictureInTheTypeOfItsName) {
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    // Times are in microseconds and the pictures are 40000 apart, so this shows picture 1000000 /
    // 40000 = 25, the index expected of the saved file.
    ASSERT_TRUE(w->MYSeek(1000000));
    const std::string file = dir.file("shot.png");
    FileDialogs::setNextAnswer(QString::fromStdString(file), 0); // JPEG chosen, .png typed
    w->CAP_BUTTONClick();
    // The types are numbered from 0, so 17 of them end at 16, the AVIF entry used further down.
    EXPECT_EQ(FileDialogs::lastFilters().size(), 17);
    EXPECT_EQ(FileDialogs::lastSelected(), 2);
    std::ifstream in(file, std::ios::binary);
    // Zeroed so that a missing or short file fails the comparison instead of comparing stray
    // bytes.
    char sig[4] = {};
    in.read(sig, 4);
    // The first byte of a PNG file is not a letter; the name follows it in bytes 1 to 3.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    EXPECT_EQ(indexIn(file), 25);

    // The same name again: asked first; Cancel keeps the file.
    std::ofstream(file) << "old";
    Tsure_Form::setNextAnswer(Tsure_Form::Button::Cancel);
    FileDialogs::setNextAnswer(QString::fromStdString(file), 4);
    w->CAP_BUTTONClick();
    ASSERT_EQ(Tsure_Form::askedQuestions().size(), 1);
    EXPECT_TRUE(
        Tsure_Form::askedQuestions().front().endsWith("\ralready exist,overwrite currently file?"));
    std::ifstream again(file);
    std::string text;
    again >> text;
    EXPECT_EQ(text, "old");
}

TEST_F(Capture, TheSaveDialogAndTheFolderChooserStartAtTheOutputFolder) {
    useScratchOutputFolder();
    const QString out = QString::fromStdString(dir.file("out"));
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    // An empty answer stands for a cancelled dialog; only the place where it started is of
    // interest.
    FileDialogs::setNextAnswer(QString());
    w->CAP_BUTTONClick();
    // The proposed name is the clip's whole file name, extension included, with an underscore
    // added.
    EXPECT_EQ(FileDialogs::lastStart(), QDir(out).filePath("clip25.mp4_"));

    FileDialogs::setNextAnswer(QString());
    w->DaxButton1Click();
    EXPECT_EQ(FileDialogs::lastStart(), QDir(out).absolutePath());
    // A folder that has gone: the chooser starts at the nearest one above it.
    drive(w).Edit1()->setText(out + "/gone/deeper/");
    FileDialogs::setNextAnswer(QString());
    w->DaxButton1Click();
    // Neither "deeper" nor "gone" exists, so the search climbs two levels to "out".
    EXPECT_EQ(FileDialogs::lastStart(), QDir(out).absolutePath());
    EXPECT_EQ(drive(w).Edit1()->text(), out + "/gone/deeper/"); // cancelled: nothing changes
}

TEST_F(Capture, ASizeThePictureCannotBeMadeAtIsSaidNotReplaced) {
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    // The fields as they stand, past the dialog's own check.
    drive(w).Form_size()->RadioButton2->setChecked(true);
    drive(w).Form_size()->CheckBox1->setChecked(false);
    // 640320 x 360180 is about 230 billion pixels, far more than a 32-bit count can hold.
    drive(w).Form_size()->pic_width->setText("640320");
    drive(w).Form_size()->pic_height->setText("360180");
    const std::string file = dir.file("big.png");
    FileDialogs::setNextAnswer(QString::fromStdString(file));
    w->CAP_BUTTONClick();
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    // The message opens with the size dialog's own error text, then names the refused size.
    EXPECT_TRUE(MessageBox::shownTexts().front().startsWith(TForm_size::kSizeErrorText + "\r"));
    EXPECT_TRUE(MessageBox::shownTexts().front().contains("640320 x 360180"));
    // No file may be left behind, not even one at some other size.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

TEST_F(Capture, ANameWithoutExtensionGetsTheChosenTypes) {
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    ASSERT_TRUE(w->MYSeek(1000000));
    struct Case {
        const char* typed;
        int filter;
        const char* written;
        const char* signature; // the file's first two bytes
    };
    // A trailing dot counts as no extension: "capture2." becomes "capture2.bmp", without a second
    // dot. The AVIF signature is two zeros because the file opens with a four-byte big-endian
    // size, and a small one has zeros in front.
    const Case cases[] = {
        {"capture1", 4, "capture1.png", "\x89P"},  {"capture2.", 5, "capture2.bmp", "BM"},
        {"capture3", 2, "capture3.tif", "II"},     {"capture4", 15, "capture4.webp", "RI"},
        {"capture5", 16, "capture5.avif", "\0\0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FileDialogs::setNextAnswer(QString::fromStdString(dir.file(c.typed)), c.filter);
        w->CAP_BUTTONClick();
        // The extension is part of the name from the start, so nothing may appear under the bare
        // name.
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.typed)));
        std::ifstream in(dir.file(c.written), std::ios::binary);
        char sig[4] = {};
        in.read(sig, 4);
        // The length is given because "\0\0" read as a C string would be empty.
        EXPECT_EQ(std::string(sig, 2), std::string(c.signature, 2));
    }
    // The question is about the file that would be replaced, with its extension.
    Tsure_Form::clearAsked();
    Tsure_Form::setNextAnswer(Tsure_Form::Button::Cancel);
    // The loop above left capture1.png behind. The typed "capture1" matches no file itself and
    // collides only once the type's extension is added.
    FileDialogs::setNextAnswer(QString::fromStdString(dir.file("capture1")), 4);
    w->CAP_BUTTONClick();
    ASSERT_EQ(Tsure_Form::askedQuestions().size(), 1);
    EXPECT_TRUE(Tsure_Form::askedQuestions().front().startsWith("capture1.png\r"));
}

// The web formats are chosen by a typed extension whatever type the list shows.
TEST_F(Capture, AWebFormatIsChosenByItsTypedExtension) {
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    ASSERT_TRUE(w->MYSeek(1000000));
    // The mixed case of "WebP" is deliberate: the extension has to be recognised however it is
    // written.
    const std::pair<const char*, std::string> cases[] = {
        {"web.WebP", "WEBP"}, // RIFF, size, then WEBP
        {"web.avif", "avif"}, // size, ftyp, then the brand
    };
    for (const auto& [typed, brand] : cases) {
        SCOPED_TRACE(typed);
        FileDialogs::setNextAnswer(QString::fromStdString(dir.file(typed)), 0); // JPEG chosen
        w->CAP_BUTTONClick();
        std::ifstream in(dir.file(typed), std::ios::binary);
        char head[12] = {};
        in.read(head, 12);
        // In both formats two four-byte fields come first, so the brand is in bytes 8 to 11.
        EXPECT_EQ(std::string(head + 8, 4), brand);
    }
}

TEST_F(Capture, TheEffectIsApplied) {
    w->LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    ASSERT_TRUE(w->MYSeek(2000000));
    drive(w).DaxButton5()->setMYText("Invert");
    const std::string file = dir.file("negative.bmp");
    FileDialogs::setNextAnswer(QString::fromStdString(file), 5);
    w->CAP_BUTTONClick();
    // Undoing the inversion gives picture 2000000 / 40000 = 50 only if the effect reached the
    // file.
    EXPECT_EQ(indexIn(file, true), 50);
    // Cancelling the dialog writes nothing and says nothing.
    FileDialogs::setNextAnswer(QString());
    w->CAP_BUTTONClick();
    // Nothing cleared the list in between, so this covers the successful capture as well as the
    // cancelled one.
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
}

} // namespace
