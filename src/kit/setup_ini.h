// The settings file Setup.ini in the program's settings folder (group "Setup"). Dialogs
// that keep a value of their own there (the Format dialog's OutputFormat) read and write
// it through this; the folder itself is chosen by the program (app/settings_store.h).
#pragma once

#include <QString>

namespace kv {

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
