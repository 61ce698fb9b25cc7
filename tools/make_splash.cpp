// Draws the splash picture and writes it as a PNG with alpha to the path given, so the
// build can place Kbo.dll beside the executable without a binary file in the repository.
// Usage: make_splash <output path>. Needs a Qt platform; the build runs it offscreen.
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cstdio>

#include "controls/dialog_artwork.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_splash <output path>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QImage picture = kv::artwork::splashPicture();
    // Written to a temporary file and renamed, so a failed run leaves no half picture.
    QSaveFile file(path);
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
        !file.commit()) {
        std::fprintf(stderr, "make_splash: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
