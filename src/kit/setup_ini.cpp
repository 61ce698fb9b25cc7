#include "kit/setup_ini.h"

#include <QSettings>
#include <QStringList>

namespace kv {

QString withTrailingSeparator(const QString& path) {
    if (!path.isEmpty() && !path.endsWith('/')) return path + '/';
    return path;
}

SetupIni::SetupIni(const QString& settingsFolder)
    : m_file(withTrailingSeparator(settingsFolder) + "Setup.ini") {}

QString SetupIni::readString(const QString& key, const QString& def) const {
    QSettings ini(m_file, QSettings::IniFormat);
    ini.beginGroup("Setup");
    if (!ini.contains(key)) return def;
    QVariant v = ini.value(key);
    // An unquoted comma makes the INI reader split the value; a path may hold commas.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ");
    return v.toString();
}

int SetupIni::readInt(const QString& key, int def) const {
    bool ok = false;
    int v = readString(key, QString()).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool SetupIni::writeString(const QString& key, const QString& value) {
    QSettings ini(m_file, QSettings::IniFormat);
    ini.beginGroup("Setup");
    ini.setValue(key, value);
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool SetupIni::writeInt(const QString& key, int value) {
    return writeString(key, QString::number(value));
}

} // namespace kv
