// Fuzzes the Setup.ini reader: the input becomes the settings file, both keys are read
// the way start-up reads them, and a value read is written back and must read back the
// same (the job and the Format dialog store what they read).
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/setup_ini.h"

namespace {

QString g_root;
int g_count = 0;

bool writeFile(const QString& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = QDir::tempPath() + "/kestrova-fuzz-ini-" + QString::number(getpid());
    QDir().mkpath(g_root);
    std::atexit([] { QDir(g_root).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder per input: the INI reader caches files by name and modification time.
    const QString folder = g_root + "/" + QString::number(g_count++);
    QDir().mkpath(folder);
    kv::SetupIni ini(folder);
    if (writeFile(ini.fileName(), data, size)) {
        const QString dir = ini.readString("OutputDir", QString());
        ini.readInt("OutputFormat", 0);
        if (ini.writeString("OutputDir", dir) && ini.readString("OutputDir", QString()) != dir)
            std::abort();
    }
    QDir(folder).removeRecursively();
    return 0;
}
