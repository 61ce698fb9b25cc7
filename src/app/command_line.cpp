/*
 * Checks whether a window can be shown at all, and turns the command line into file names for the
 * main window. The display check uses only the environment and the raw argv, so it needs no Qt
 * application object. The file names come from Qt's argument list, and an empty result leaves the
 * window untouched.
 */
#include "app/command_line.h"

#include <QFileInfo>
#include <QUrl>
#include <cstdlib>
#include <cstring>

#include "app/main_window.h"

namespace kv {

namespace {

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

} // namespace

bool displayAvailable(int argc, const char* const* argv) {
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM")) return true;
    // Qt takes these options itself (with one or two dashes) and then knows its display.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') continue;
        // Both "-platform" and "--platform" become "platform" here. A lone "-" becomes an empty
        // string, which matches nothing.
        a += (a[1] == '-') ? 2 : 1;
        if (std::strcmp(a, "platform") == 0 || std::strcmp(a, "display") == 0) return true;
    }
    return false;
}

QString noDisplayMessage(const QString& program) {
    return QStringLiteral("kestrova: no display to show the window on (DISPLAY and "
                          "WAYLAND_DISPLAY are not set); start it from a desktop session, or "
                          "under a virtual display with: xvfb-run -a %1")
        .arg(program);
}

QStringList filesFromArguments(const QStringList& arguments) {
    QStringList names;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.isEmpty()) continue;
        // A URL is recognised by "scheme://" only: a local file name may hold a colon.
        const QUrl url(arg);
        // "notes:1.txt" may parse with the scheme "notes", but without "://" it stays a file name.
        if (url.isValid() && url.scheme().size() > 1 &&
            arg.startsWith(url.scheme() + QLatin1String("://"))) {
            // A file URL that names a host is passed on as typed, since it has no plain local
            // path.
            const bool local = url.isLocalFile() && url.host().isEmpty();
            names << (local ? url.toLocalFile() : arg);
            continue;
        }
        names << QFileInfo(arg).absoluteFilePath();
    }
    return names;
}

void openCommandLineFiles(TForm1& form, const QStringList& arguments) {
    const QStringList names = filesFromArguments(arguments);
    if (names.isEmpty()) return;
    form.LoadDroppedFiles(names);
}

} // namespace kv
