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
#include "range/position_bar_widget.h"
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

    form.LoadDroppedFiles({video});
    if (!kv::MessageBox::shownTexts().isEmpty()) {
        std::fprintf(stderr, "kestrova_gallery: %s\n",
                     qPrintable(kv::MessageBox::shownTexts().join(" | ")));
        return 1;
    }
    form.Image9MouseDown(form.Image9->width() / 2);
    QApplication::processEvents();
    save(form.grab(), "main-video");

    // The end of a job: the strip full and its percentage at the bar's right end.
    form.Label11->show();
    form.positionBar().showJobProgress(1.0);
    QApplication::processEvents();
    save(form.grab(), "main-job-done");
    form.Label11->hide();
    form.UpdateProgressStrip(form.clip().PositionUs);

    drawModal(form.Form_size, "size", [&] { form.Form_size->showCentred(&form); });
    drawModal(form.Form_frames, "frames", [&] { form.Form_frames->showCentred(&form); });
    drawModal(form.Form_time, "timeset", [&] { form.Form_time->openForRange(&form); });
    drawModal(form.Form_Effects, "effects", [&] { form.Form_Effects->showCentred(&form); });
    for (int i = 0; i < form.Form_Format->ComboBox1->count(); ++i) {
        const QString name = QString("format-%1").arg(i);
        drawModal(form.Form_Format, name, [&] {
            form.Form_Format->ComboBox1->setCurrentIndex(i);
            form.Form_Format->showCentred(&form);
        });
    }
    drawModal(form.Form_sure, "overwrite", [&] {
        form.Form_sure->AskOverwrite(&form, documents + "/OutputPics/mandelbrot000001.jpg",
                                     kv::Tsure_Form::kFourButtons);
    });
    drawModal(form.about_form, "about", [&] { form.about_form->showCentred(&form); });

    // The format list opened: its popup over the dialog.
    QTimer::singleShot(0, form.Form_Format, [&] {
        QApplication::processEvents();
        kv::TForm_Format* format = form.Form_Format;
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
    form.Form_Format->showCentred(&form);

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
