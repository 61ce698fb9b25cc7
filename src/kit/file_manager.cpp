/*
 * Hands files, folders and addresses to the desktop and reports failure to the user. Each method
 * tries its way of opening first, and the message box appears only when nothing is left to try. A
 * test hook, when set, stands in for the desktop in all of them.
 */
#include "kit/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "kit/message_box.h"
#include "media/log.h"

namespace kv {
namespace {

std::function<void(const QString&, const QString&)> g_hook;
bool g_hookOpens = true;

// Tells the user what could not be opened; standard error alone goes unseen from a desktop.
void sayNotOpened(QWidget* parent, const QString& what, const QString& target) {
    log::warning(("cannot open " + target).toStdString());
    MessageBox::information(parent, "Cannot open " + what + ":\r" + target);
}

// Shows no message, so showFile() can use it as a second attempt and report once.
bool openFolderQuietly(const QString& folder) {
    if (g_hook) {
        g_hook("open", folder);
        return g_hookOpens;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

void FileManager::setTestHook(std::function<void(const QString&, const QString&)> hook,
                              bool opens) {
    g_hook = std::move(hook);
    g_hookOpens = opens;
}

bool FileManager::showFile(const QString& path, QWidget* parent) {
    bool shown = false;
    if (g_hook) {
        g_hook("select", path);
        shown = g_hookOpens;
    } else {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Blocks the calling thread for up to 3 seconds. An error or a timeout comes back as
        // another message type, which leads to the folder fallback below.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        shown = reply.type() == QDBusMessage::ReplyMessage;
    }
    if (shown) return true;
    // For /a/b.png this is /a. With a hook that fails, a test therefore sees two calls, "select"
    // with the file and then "open" with its folder.
    const QString folder = QFileInfo(path).absolutePath();
    if (openFolderQuietly(folder)) return true;
    sayNotOpened(parent, "the folder in a file manager", folder);
    return false;
}

bool FileManager::openFolder(const QString& folder, QWidget* parent) {
    if (openFolderQuietly(folder)) return true;
    sayNotOpened(parent, "the folder in a file manager", folder);
    return false;
}

bool FileManager::openAddress(const QString& address, QWidget* parent) {
    bool opened = false;
    if (g_hook) {
        g_hook("address", address);
        opened = g_hookOpens;
    } else {
        // The address is parsed as a URL, not as a local path, so it needs its scheme, such as
        // mailto.
        opened = QDesktopServices::openUrl(QUrl(address));
    }
    if (opened) return true;
    sayNotOpened(parent, "this address", address);
    return false;
}

} // namespace kv
