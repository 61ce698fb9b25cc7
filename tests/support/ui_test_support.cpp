/*
 * Switches the UI's test seams and builds the main window that tests drive. openWindow() must come
 * before load() and useScratchOutputFolder(), which act on w. Output then goes below the scratch
 * folder, where outputPics() points.
 */
#include "support/ui_test_support.h"
#include "support/window_driver.h"

#include <QApplication>
#include <QLineEdit>

#include <filesystem>

#include "kit/confirm_dialog.h"
#include "kit/file_manager.h"
#include "kit/message_box.h"

namespace kv::test {

TestSwitches::TestSwitches(unsigned seams) {
    turnOn(seams);
}

TestSwitches::~TestSwitches() {
    // Covers both seams whichever were turned on, since a test may add one later through turnOn().
    turnOff(MessageBoxes | OverwriteQuestion);
    FileManager::setTestHook(nullptr);
}

void TestSwitches::turnOn(unsigned seams) {
    if (seams & MessageBoxes) {
        MessageBox::setTestMode(true);
        // Starts from an empty record, so texts left by earlier code aren't counted.
        MessageBox::clearShown();
    }
    if (seams & OverwriteQuestion) {
        Tsure_Form::setTestMode(true);
        Tsure_Form::clearAsked();
    }
}

void TestSwitches::turnOff(unsigned seams) {
    if (seams & MessageBoxes) {
        MessageBox::clearShown();
        MessageBox::setTestMode(false);
    }
    if (seams & OverwriteQuestion) {
        Tsure_Form::clearAsked();
        Tsure_Form::setTestMode(false);
    }
}

void TestSwitches::recordFileManager(QStringList& record, bool opens) {
    // The hook keeps a reference, so record must outlive this guard or the next hook change.
    FileManager::setTestHook(
        [&record](const QString& how, const QString& what) { record << how + ":" + what; }, opens);
}

StartupPaths MainWindowTest::paths() const {
    return {QString::fromStdString(dir.file("Docs")), QString::fromStdString(dir.file("bin"))};
}

void MainWindowTest::openWindow() {
    w = new TForm1(paths());
    // A failure returns from here before show(); w is already set, so TearDown() still deletes the
    // window.
    ASSERT_TRUE(w->initialised());
    w->show();
    QApplication::processEvents();
}

void MainWindowTest::load(const std::string& fixtureName) {
    w->LoadDroppedFiles({QString::fromStdString(fixture(fixtureName))});
}

void MainWindowTest::useScratchOutputFolder() {
    std::filesystem::create_directory(dir.file("out"));
    drive(w).Edit1()->setText(QString::fromStdString(dir.file("out")));
}

// Only builds the path; the folder isn't created here.
std::string MainWindowTest::outputPics() const {
    return (std::filesystem::path(dir.file("out")) / "OutputPics").string();
}

} // namespace kv::test
