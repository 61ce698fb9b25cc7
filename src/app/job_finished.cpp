/*
 * Asks whether to open the output folder and passes a Yes on to the file manager; any other answer
 * ends the call.
 */
#include "app/job_finished.h"

#include <QFileInfo>
#include <QString>

#include "kit/file_manager.h"
#include "kit/message_box.h"

namespace kv {

void AskToOpenOutputFolder(QWidget* parent, const QString& file, const QString& folder) {
    static const char* const kFinished =
        "Task has been finished.\rDo you want to open output folder?";
    if (MessageBox::question(parent, "Tips", kFinished) != MessageBox::Answer::Yes) return;
    // False for a missing path and for a directory, so both open the folder instead.
    if (QFileInfo(file).isFile())
        FileManager::showFile(file, parent);
    else
        FileManager::openFolder(folder, parent);
}

} // namespace kv
