// Shows a file in the desktop's file manager, selected; opens a folder; opens an address
// (a web page, a mail address) with the desktop's program for it. When nothing opens it,
// the user is told so in a message box that names the path or the address.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kv {

class FileManager {
public:
    // Selects the file in a file manager window (the freedesktop FileManager1 interface
    // over D-Bus), or opens its folder when no file manager answers. False, after the
    // message, when neither worked.
    static bool showFile(const QString& path, QWidget* parent = nullptr);
    // Opens the folder in the file manager. False, after the message, when it could not.
    static bool openFolder(const QString& folder, QWidget* parent = nullptr);
    // Opens a web page or a mail address. False, after the message, when it could not.
    static bool openAddress(const QString& address, QWidget* parent = nullptr);
    // Test seam: when set, nothing is opened; the hook gets ("select"|"open"|"address",
    // path) and the call succeeds when `opens`, else fails as if no program answered.
    static void setTestHook(std::function<void(const QString&, const QString&)> hook,
                            bool opens = true);
};

} // namespace kv
