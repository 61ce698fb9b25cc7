/*
 * Gathers the system's folders first and then derives the settings folder from them alone, so a
 * caller can pass other paths.
 */
#include "app/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace kv {

StartupPaths StartupPaths::fromSystem() {
    StartupPaths p;
    p.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (p.documentsDir.isEmpty()) p.documentsDir = QDir::homePath();
    p.exeDir = QCoreApplication::applicationDirPath();
    return p;
}

QString SettingsFolderFor(const StartupPaths& paths) {
    QString folder = withTrailingSeparator(paths.documentsDir) + "Orvalle Studio/Kestrova/";
    // mkpath also succeeds when the folder already exists, so later starts keep using it.
    if (!QDir().mkpath(folder)) folder = withTrailingSeparator(paths.exeDir);
    return withTrailingSeparator(folder);
}

} // namespace kv
