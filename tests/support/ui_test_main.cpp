// main() of the UI test executables: one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program names itself at start.
    QApplication::setApplicationName("Kestrova");
    QApplication::setApplicationDisplayName("Kestrova");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
