// The open, save and folder dialogs of the program, behind one seam: a test primes the
// next answer and no dialog is shown. They are Qt's own dialogs, never the desktop's, so
// they wear the program's look like every other window.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kv {

class FileDialogs {
public:
    // Asks for an existing file. filters: "Description (*.a *.b)" entries; selected: the
    // index of the entry selected at start. Empty when cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& title,
                                   const QStringList& filters, int selected);
    // Asks for a file to save; *selected is in/out. suggestedName may hold a folder: the
    // dialog then starts there. Empty when cancelled.
    static QString getSaveFileName(QWidget* parent, const QString& title,
                                   const QStringList& filters, int* selected,
                                   const QString& suggestedName = {});
    // Asks for a folder, starting at `start`. Empty when cancelled.
    static QString getExistingDirectory(QWidget* parent, const QString& title,
                                        const QString& start);

    // Test seam: the next call returns this answer (an empty text = cancelled) without
    // showing a dialog; selectedFilter sets the chosen filter of a save dialog.
    static void setNextAnswer(const QString& answer, int selectedFilter = -1);
    // What the last dialog was asked with (for tests).
    static QStringList lastFilters();
    static int lastSelected();
    // Where the last folder or save dialog was to start: the folder, or the proposed path.
    static QString lastStart();
};

} // namespace kv
