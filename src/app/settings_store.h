// Where the program keeps its settings, and the settings file Setup.ini in that folder
// (group "Setup": OutputDir, OutputFormat).
#pragma once

#include <QString>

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

// Appends '/' to a non-empty path that does not end in one; an empty path stays empty.
QString withTrailingSeparator(const QString& path);

class SetupIni {
public:
    explicit SetupIni(const QString& settingsFolder);
    QString fileName() const { return m_file; }
    // A missing file, group or key reads as def.
    QString readString(const QString& key, const QString& def) const;
    int readInt(const QString& key, int def) const;
    // Creates the file, group or key as needed. False when the file cannot be written.
    bool writeString(const QString& key, const QString& value);
    bool writeInt(const QString& key, int value);

private:
    QString m_file;
};

} // namespace kv
