/*
 * Puts Qt's file dialogs behind static calls that can be answered in advance. A primed answer is
 * used up by the next call of any of the three kinds, and no dialog appears. The open and save
 * calls first record their filters and selection, primed or not; the folder call leaves that
 * record alone. This state is shared by the whole process and has no lock.
 */
#include "app/file_dialogs.h"

#include <QFileDialog>

namespace kv {
namespace {

struct Primed {
    QString answer;
    // A negative index leaves the caller's selection as it was.
    int filter = -1;
};
std::optional<Primed> g_next;
QStringList g_lastFilters;
int g_lastSelected = -1;

std::optional<Primed> takePrimed() {
    // Copied out before the reset, so one answer serves one call.
    auto p = g_next;
    g_next.reset();
    return p;
}

} // namespace

QString FileDialogs::getOpenFileName(QWidget* parent, const QString& title,
                                     const QStringList& filters, int selected) {
    g_lastFilters = filters;
    g_lastSelected = selected;
    if (auto p = takePrimed()) return p->answer;
    // An index outside the list gives an empty string here, not an assertion.
    QString chosen = filters.value(selected);
    return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(";;"), &chosen);
}

QString FileDialogs::getSaveFileName(QWidget* parent, const QString& title,
                                     const QStringList& filters, int* selected,
                                     const QString& suggestedName) {
    g_lastFilters = filters;
    g_lastSelected = selected ? *selected : -1;
    if (auto p = takePrimed()) {
        if (selected && p->filter >= 0) *selected = p->filter;
        return p->answer;
    }
    QString chosen = selected ? filters.value(*selected) : QString();
    // An existing name is returned without a question, so asking before overwriting is up to the
    // caller.
    QString name = QFileDialog::getSaveFileName(parent, title, suggestedName, filters.join(";;"),
                                                &chosen, QFileDialog::DontConfirmOverwrite);
    // Cancelling leaves the selection unchanged. A filter text not found in the list gives -1,
    // raised to 0.
    if (selected && !name.isEmpty())
        *selected = std::max(0, static_cast<int>(filters.indexOf(chosen)));
    return name;
}

QString FileDialogs::getExistingDirectory(QWidget* parent, const QString& title,
                                          const QString& start) {
    if (auto p = takePrimed()) return p->answer;
    return QFileDialog::getExistingDirectory(parent, title, start);
}

void FileDialogs::setNextAnswer(const QString& answer, int selectedFilter) {
    g_next = Primed{answer, selectedFilter};
}

QStringList FileDialogs::lastFilters() {
    return g_lastFilters;
}
int FileDialogs::lastSelected() {
    return g_lastSelected;
}

} // namespace kv
