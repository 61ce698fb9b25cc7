// How the desktop starts the program: the launcher id the window manager matches the
// windows with, whether there is a display to show them on, and the file a launcher or a
// shell passes on the command line ("Open with"), which loads exactly like a dropped file.
#pragma once

#include <QString>
#include <QStringList>

namespace kv {

class TForm1;

// The reverse-DNS id of the launcher file and of the icon; given to
// QGuiApplication::setDesktopFileName.
inline constexpr const char* kDesktopId = "org.orvalle.Kestrova";

// True when the window system can be reached: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM
// is set to a non-empty value, or Qt's own -platform / -display option is among the
// arguments. Reads the environment; call it before constructing the QApplication.
bool displayAvailable(int argc, const char* const* argv);

// The one line that says no display was found and how to run the program under a
// virtual display; `program` is the name the program was started by (argv[0]).
QString noDisplayMessage(const QString& program);

// The file names given on the command line, in order, as a drop would deliver them.
// `arguments` is QCoreApplication::arguments() (the program name first, Qt's own options
// already taken out); every other argument names a file. Relative paths become absolute
// against the current folder, a file:// URL becomes its local path, empty arguments are
// left out. Another URL is passed on unchanged and a missing file by its absolute name,
// so loading either fails with the program's usual message.
QStringList filesFromArguments(const QStringList& arguments);

// Loads the first file named on the command line into the window, as a drop does; nothing
// happens when no file is named. UI thread only; call it once the window is shown.
void openCommandLineFiles(TForm1& form, const QStringList& arguments);

} // namespace kv
