// Shows a file in the desktop's file manager, selected; or opens a folder.
#pragma once

#include <QString>
#include <functional>

namespace kv {

class FileManager {
public:
    // Selects the file in a file manager window (the freedesktop FileManager1 interface
    // over D-Bus), or opens its folder when no file manager answers.
    static void showFile(const QString& path);
    // Opens the folder in the file manager.
    static void openFolder(const QString& folder);
    // Test seam: when set, nothing is opened; the hook gets ("select"|"open", path).
    static void setTestHook(std::function<void(const QString&, const QString&)> hook);
};

} // namespace kv
