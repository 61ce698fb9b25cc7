/*
 * Asks for files and folders through Qt's own dialogs, or answers from a value primed by a test.
 * Each asking method first records what it was asked with, then takes the primed answer if there
 * is one, and only otherwise builds a dialog. The records and the primed answer are globals of
 * this file, shared by all callers without a lock.
 */
#include "kit/file_dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace kv {
namespace {

struct Primed {
    QString answer;
    // A negative value leaves the caller's filter index unchanged.
    int filter = -1;
};
std::optional<Primed> g_next;
QStringList g_lastFilters;
int g_lastSelected = -1;
QString g_lastStart;

// Empties the slot as it reads it, so a primed answer serves one call only.
std::optional<Primed> takePrimed() {
    auto p = g_next;
    g_next.reset();
    return p;
}

// Room for a long name beside its size, type and date.
constexpr QSize kFileDialogSize(820, 500);

// The file list of Qt's own dialog (a desktop's native dialog has none): once a folder is
// read, the size, type and date columns take the width of their texts and the name the
// rest, so no column shows a cut text.
void keepColumnsReadable(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>();
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (view == nullptr || model == nullptr) return;
    // Runs again for each folder read, as the texts differ in width. Passing view as the context
    // ends the connection when the view is destroyed.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
        QHeaderView* header = view->header();
        for (int column = 1; column < header->count(); ++column)
            view->resizeColumnToContents(column);
        int others = 0;
        for (int column = 1; column < header->count(); ++column)
            others += header->sectionSize(column);
        // The name column only grows: with a viewport of 800 and 300 taken by the others, a name
        // column of 200 becomes 500, but one of 600 stays.
        header->resizeSection(0,
                              std::max(header->sectionSize(0), view->viewport()->width() - others));
    });
}

} // namespace

QString FileDialogs::getOpenFileName(QWidget* parent, const QString& title,
                                     const QStringList& filters, int selected) {
    g_lastFilters = filters;
    g_lastSelected = selected;
    if (auto p = takePrimed()) return p->answer;
    QFileDialog dialog(parent, title, QString(), filters.join(";;"));
    // keepColumnsReadable() needs this, because it looks for the widgets inside Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // value() gives an empty text for an index outside the list instead of failing.
    dialog.selectNameFilter(filters.value(selected));
    dialog.resize(kFileDialogSize);
    keepColumnsReadable(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString FileDialogs::getSaveFileName(QWidget* parent, const QString& title,
                                     const QStringList& filters, int* selected,
                                     const QString& suggestedName) {
    g_lastFilters = filters;
    g_lastSelected = selected ? *selected : -1;
    g_lastStart = suggestedName;
    if (auto p = takePrimed()) {
        if (selected && p->filter >= 0) *selected = p->filter;
        return p->answer;
    }
    QString chosen = selected ? filters.value(*selected) : QString();
    // An existing file is returned without a question, so asking about overwriting is left to the
    // caller.
    QString name = QFileDialog::getSaveFileName(
        parent, title, suggestedName, filters.join(";;"), &chosen,
        QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    // On cancel the caller's index is untouched. A filter text not found in the list gives -1,
    // which becomes 0.
    if (selected && !name.isEmpty())
        *selected = std::max(0, static_cast<int>(filters.indexOf(chosen)));
    return name;
}

QString FileDialogs::getExistingDirectory(QWidget* parent, const QString& title,
                                          const QString& start) {
    g_lastStart = start;
    if (auto p = takePrimed()) return p->answer;
    return QFileDialog::getExistingDirectory(
        parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

void FileDialogs::setNextAnswer(const QString& answer, int selectedFilter) {
    // Replaces a primed answer that has not been taken yet; answers do not queue.
    g_next = Primed{answer, selectedFilter};
}

QStringList FileDialogs::lastFilters() {
    return g_lastFilters;
}
int FileDialogs::lastSelected() {
    return g_lastSelected;
}
QString FileDialogs::lastStart() {
    return g_lastStart;
}

} // namespace kv
