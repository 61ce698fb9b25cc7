// Program start: the application, the main window, then the message loop.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "controls/dark_style.h"

int main(int argc, char** argv) {
    // Without a display Qt would stop with a platform-plugin error; say what is wrong.
    if (!kv::displayAvailable(argc, argv)) {
        std::fprintf(
            stderr, "%s\n",
            kv::noDisplayMessage(QString::fromLocal8Bit(argv[0])).toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");
    QApplication::setApplicationDisplayName("Kestrova");
    QGuiApplication::setDesktopFileName(kv::kDesktopId);
    // Every window, message boxes included, carries the program's icon.
    QApplication::setWindowIcon(kv::darkstyle::programIcon());
    kv::TForm1 form;
    if (!form.initialised()) return 1;
    {
        // The splash fades in and out before the main window shows.
        kv::TLOGO_FLASH splash;
        splash.exec();
    }
    form.show();
    // A file named on the command line ("Open with") loads like a drop once the loop runs.
    QTimer::singleShot(0, &form,
                       [&form] { kv::openCommandLineFiles(form, QApplication::arguments()); });
    return app.exec();
}
