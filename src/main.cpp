// Program start: the application, the main window, then the message loop.
#include <QApplication>

#include "app/main_window.h"
#include "app/splash_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");
    QApplication::setApplicationDisplayName("Kestrova");
    kv::TForm1 form;
    if (!form.initialised()) return 1;
    form.createDialogs();
    {
        // The splash fades in and out before the main window shows.
        kv::TLOGO_FLASH splash;
        splash.exec();
    }
    form.show();
    return app.exec();
}
