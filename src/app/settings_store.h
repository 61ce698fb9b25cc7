// Where the program keeps its settings, and the settings file Setup.ini in that folder
// (group "Setup": OutputDir, OutputFormat).
#pragma once

#include <QString>

#include "kit/setup_ini.h"

namespace kv {

// The folders the start-up depends on; tests give their own.
struct StartupPaths {
    QString documentsDir; // the user's documents folder
    QString exeDir;       // the folder of the executable
    static StartupPaths fromSystem();
};

// documents + "/Orvalle Studio/Kestrova/", created with its parents; when that fails, the
// executable's folder. Always ends in '/'.
QString SettingsFolderFor(const StartupPaths& paths);

} // namespace kv
