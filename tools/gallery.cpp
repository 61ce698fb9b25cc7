// kestrova_gallery: draws every window and dialog of the program into a folder of PNG
// pictures, so a reviewer can see the whole program without running it. It runs the real
// windows on Qt's offscreen platform: each dialog is opened the way the program opens it
// (modally, centred over the main window), drawn once it is up, and closed without OK.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/splash_window.h"
#include "controls/dialog_artwork.h"
#include "controls/picture_box.h"
#include "imaging/effects_dialog.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "kit/message_box.h"
#include "output/format_dialog.h"
#include "range/frames_dialog.h"
#include "range/position_bar_controller.h"
#include "range/time_dialog.h"

namespace {

QString g_outDir;
int g_failures = 0;

void save(const QPixmap& picture, const QString& name) {
    const QString file = g_outDir + "/" + name + ".png";
    if (!picture.save(file, "PNG")) {
        std::fprintf(stderr, "kestrova_gallery: cannot write %s\n", qPrintable(file));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
}

// Opens a modal dialog through `open`; once its loop runs, draws `dialog` into `name` and
// closes it with `close` (by default a plain reject, which is Cancel).
void drawModal(QWidget* dialog, const QString& name, const std::function<void()>& open,
               const std::function<void()>& close = {}) {
    QTimer::singleShot(0, dialog, [=] {
        QApplication::processEvents();
        save(dialog->grab(), name);
        if (close)
            close();
        else
            QMetaObject::invokeMethod(dialog, "reject");
    });
    open();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrova_gallery VIDEO OUTPUT_FOLDER DOCUMENTS_FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");
    kv::MessageBox::setTestMode(true);

    const QString video = QString::fromLocal8Bit(argv[1]);
    g_outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_outDir);
    const QString documents = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(documents);

    kv::TForm1 form(kv::StartupPaths{documents, QCoreApplication::applicationDirPath()});
    if (!form.initialised()) {
        std::fprintf(stderr, "kestrova_gallery: the FFmpeg libraries could not be loaded\n");
        return 1;
    }
    form.show();
    QApplication::processEvents();
    save(form.grab(), "main-empty");
    // The window's parts, found as a user sees them: its controls by name, its dialogs by
    // kind.
    auto* bar = form.findChild<kv::PictureBox*>("Image9");
    auto* percent = form.findChild<QLabel*>("Label11");
    auto* sizeForm = form.findChild<kv::TForm_size*>();
    auto* framesForm = form.findChild<kv::TForm_frames*>();
    auto* timeForm = form.findChild<kv::TForm_time*>();
    auto* effectsForm = form.findChild<kv::TForm_Effects*>();
    auto* formatForm = form.findChild<kv::TForm_Format*>();
    auto* sureForm = form.findChild<kv::Tsure_Form*>();
    auto* aboutForm = form.findChild<kv::Tabout_form*>();

    form.LoadDroppedFiles({video});
    if (!kv::MessageBox::shownTexts().isEmpty()) {
        std::fprintf(stderr, "kestrova_gallery: %s\n",
                     qPrintable(kv::MessageBox::shownTexts().join(" | ")));
        return 1;
    }
    form.Image9MouseDown(bar->width() / 2);
    QApplication::processEvents();
    save(form.grab(), "main-video");

    // The end of a job: the strip full and its percentage at the bar's right end.
    percent->show();
    form.positionBar().showJobProgress(1.0);
    QApplication::processEvents();
    save(form.grab(), "main-job-done");
    percent->hide();
    form.UpdateProgressStrip(form.clip().PositionUs);

    drawModal(sizeForm, "size", [&] { sizeForm->showCentred(&form); });
    drawModal(framesForm, "frames", [&] { framesForm->showCentred(&form); });
    drawModal(timeForm, "timeset", [&] { timeForm->openForRange(&form); });
    drawModal(effectsForm, "effects", [&] { effectsForm->showCentred(&form); });
    for (int i = 0; i < formatForm->ComboBox1->count(); ++i) {
        const QString name = QString("format-%1").arg(i);
        drawModal(formatForm, name, [&] {
            formatForm->ComboBox1->setCurrentIndex(i);
            formatForm->showCentred(&form);
        });
    }
    drawModal(sureForm, "overwrite", [&] {
        sureForm->AskOverwrite(&form, documents + "/OutputPics/mandelbrot000001.jpg",
                               kv::Tsure_Form::kFourButtons);
    });
    drawModal(aboutForm, "about", [&] { aboutForm->showCentred(&form); });

    // The format list opened: its popup over the dialog.
    QTimer::singleShot(0, formatForm, [&] {
        QApplication::processEvents();
        kv::TForm_Format* format = formatForm;
        format->ComboBox1->showPopup();
        QApplication::processEvents();
        QWidget* popup = format->ComboBox1->view()->window();
        QPixmap both = format->grab();
        QPainter(&both).drawPixmap(
            popup->mapToGlobal(QPoint(0, 0)) - format->mapToGlobal(QPoint(0, 0)), popup->grab());
        save(both, "format-list");
        format->ComboBox1->hidePopup();
        format->reject();
    });
    formatForm->showCentred(&form);

    // The message boxes, as the program shows them.
    kv::MessageBox::setTestMode(false);
    const auto drawBox = [&](const QString& name, const std::function<void()>& show) {
        std::function<void()> draw = [&, name] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr || !box->isVisible()) {
                QTimer::singleShot(10, draw);
                return;
            }
            QApplication::processEvents();
            save(box->grab(), name);
            box->close();
        };
        QTimer::singleShot(0, draw);
        show();
    };
    drawBox("message-time-error", [&] {
        kv::MessageBox::information(
            &form, kv::TForm_time::kTimeErrorText +
                       "\rThe end point 00:10:00 lies after the end of the video (00:00:10).");
    });
    drawBox("message-tips", [&] {
        kv::MessageBox::question(&form, "Tips",
                                 "Task has been finished.\rDo you want to open output folder?");
    });
    drawBox("message-cannot-open", [&] {
        kv::MessageBox::information(&form,
                                    "Cannot open this address:\rhttps://www.orvalle.example/");
    });
    kv::MessageBox::setTestMode(true);

    // The open dialog, as Open shows it, in the folder of the video.
    std::function<void()> drawOpen = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            QTimer::singleShot(10, drawOpen);
            return;
        }
        dialog->setDirectory(QFileInfo(video).absolutePath());
        QApplication::processEvents();
        save(dialog->grab(), "open");
        dialog->reject();
    };
    QTimer::singleShot(0, drawOpen);
    form.OPEN_BUTTONClick();

    // The splash: its picture with its own transparency, over a dark desktop.
    const QImage splash = kv::artwork::splashPicture();
    QPixmap desk(splash.size() + QSize(48, 48));
    desk.fill(QColor(58, 64, 74));
    QPainter(&desk).drawImage(24, 24, splash);
    save(desk, "splash");

    form.close();
    return g_failures == 0 ? 0 : 1;
}
