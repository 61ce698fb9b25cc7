// The closing question of a finished job, shared by the picture job and the encoder path.
#pragma once

class QString;
class QWidget;

namespace kv {

// Asks "Task has been finished." with "Do you want to open output folder?" and, on Yes,
// shows `file` selected in a file manager when it is an existing file, else opens
// `folder`. A file manager that cannot be reached is named in a message.
void AskToOpenOutputFolder(QWidget* parent, const QString& file, const QString& folder);

} // namespace kv
