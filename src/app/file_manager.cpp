/*
 * Asks the desktop over D-Bus to select a file, falling back to opening its folder. A set hook
 * takes over both calls before anything reaches the desktop, so showFile then reports "select" and
 * never the fallback's "open".
 */
#include "app/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kv {
namespace {
std::function<void(const QString&, const QString&)> g_hook;
}

void FileManager::setTestHook(std::function<void(const QString&, const QString&)> hook) {
    g_hook = std::move(hook);
}

void FileManager::showFile(const QString& path) {
    if (g_hook) return g_hook("select", path);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread for up to 3000 ms; a timeout or an error reply leads to the
    // fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage) openFolder(QFileInfo(path).absolutePath());
}

void FileManager::openFolder(const QString& folder) {
    if (g_hook) return g_hook("open", folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace kv
