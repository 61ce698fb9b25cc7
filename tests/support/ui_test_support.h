// Set-up shared by the UI tests: the test switches of the UI's seams, turned off again
// however a test ends, and the main window in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>

#include <string>

#include "app/main_window.h"
#include "support/test_support.h"

namespace kv::test {

// Switches the UI's test seams on for the guard's lifetime. Message boxes are recorded and
// answered from their queue (MessageBox); the overwrite question is answered from its queue
// (Tsure_Form); the file manager's requests are recorded instead of carried out. The
// destructor turns every seam off and forgets recorded texts and queued answers, also when
// a failed assertion ends the test early.
class TestSwitches {
public:
    enum Seam : unsigned { MessageBoxes = 1, OverwriteQuestion = 2 };
    explicit TestSwitches(unsigned seams = MessageBoxes);
    ~TestSwitches();
    TestSwitches(const TestSwitches&) = delete;
    TestSwitches& operator=(const TestSwitches&) = delete;

    void turnOn(unsigned seams);
    void turnOff(unsigned seams);
    // The file manager's requests are appended to `record` as "how:what"; each succeeds
    // when `opens`, else fails as if no program answered.
    void recordFileManager(QStringList& record, bool opens = true);
};

// A main window whose settings folder and executable folder lie in a scratch folder, shown
// on the offscreen platform, with message boxes answered by the seam.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { openWindow(); }
    void TearDown() override { delete w.data(); }

    // Creates and shows the window; fails the test when start-up fails.
    void openWindow();
    // Loads a fixture as if it had been dropped on the window.
    void load(const std::string& fixtureName);
    // Points the output folder at a fresh folder "out" of the scratch folder.
    void useScratchOutputFolder();
    // The OutputPics folder inside the scratch output folder.
    std::string outputPics() const;
    StartupPaths paths() const;

    TempDir dir;
    TestSwitches switches;
    QPointer<TForm1> w;
};

} // namespace kv::test
