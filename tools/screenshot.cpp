// kestrova_screenshot: draws the README's picture of the main window with a video loaded.
// It runs the real window on Qt's offscreen platform, loads the video as a drop does,
// clicks the position bar at a fraction of its width and saves what the window shows, so
// the documentation can be remade by a script (tools/screenshot.sh) instead of by hand.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "app/main_window.h"
#include "controls/picture_box.h"
#include "kit/message_box.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(
            stderr,
            "usage: kestrova_screenshot VIDEO OUTPUT.png DOCUMENTS_FOLDER [BAR_FRACTION]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");

    // Messages would open modal boxes nobody can answer; record them instead.
    kv::MessageBox::setTestMode(true);
    const QString documents = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(documents);
    kv::TForm1 form(kv::StartupPaths{documents, QCoreApplication::applicationDirPath()});
    if (!form.initialised()) {
        std::fprintf(stderr, "kestrova_screenshot: the FFmpeg libraries could not be loaded\n");
        return 1;
    }
    form.show();
    QApplication::processEvents();

    form.LoadDroppedFiles({QString::fromLocal8Bit(argv[1])});
    if (!kv::MessageBox::shownTexts().isEmpty()) {
        std::fprintf(stderr, "kestrova_screenshot: %s\n",
                     qPrintable(kv::MessageBox::shownTexts().join(" | ")));
        return 1;
    }
    const double fraction = argc == 5 ? QString(argv[4]).toDouble() : 0.4;
    const auto* bar = form.findChild<kv::PictureBox*>("Image9");
    form.Image9MouseDown(static_cast<int>(bar->width() * fraction));
    QApplication::processEvents();

    if (!form.grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "kestrova_screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
