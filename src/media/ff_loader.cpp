#include "media/ff_loader.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "media/log.h"

namespace kv {
namespace {

constexpr TLibraryItem kItems[kLibraryCount] = {
    {"avcodec", LIBAVCODEC_VERSION_MAJOR, "libavcodec.so.59"},
    {"avdevice", LIBAVDEVICE_VERSION_MAJOR, "libavdevice.so.59"},
    {"avfilter", LIBAVFILTER_VERSION_MAJOR, "libavfilter.so.8"},
    {"avformat", LIBAVFORMAT_VERSION_MAJOR, "libavformat.so.59"},
    {"avutil", LIBAVUTIL_VERSION_MAJOR, "libavutil.so.57"},
    {"swresample", LIBSWRESAMPLE_VERSION_MAJOR, "libswresample.so.4"},
    {"swscale", LIBSWSCALE_VERSION_MAJOR, "libswscale.so.6"},
};

// The libraries depend on each other (avcodec on avutil, avformat on avcodec, ...). They
// are opened in this order so that a library from the folder finds its siblings from the
// same folder already loaded, instead of the dynamic linker taking the system's.
constexpr TLibrary kDependencyOrder[kLibraryCount] = {
    TLibrary::avUtil,   TLibrary::swResample, TLibrary::swScale,  TLibrary::avCodec,
    TLibrary::avFormat, TLibrary::avFilter,   TLibrary::avDevice,
};

// The order in which a set is checked, and so which library a failure names first.
constexpr TLibrary kTableOrder[kLibraryCount] = {
    TLibrary::avCodec, TLibrary::avDevice,   TLibrary::avFilter, TLibrary::avFormat,
    TLibrary::avUtil,  TLibrary::swResample, TLibrary::swScale,
};

int idx(TLibrary l) {
    return static_cast<int>(l);
}
bool inSet(LibrarySet set, TLibrary l) {
    return (set & libBit(l)) != 0;
}

// FFmpeg's log messages go to the program's log. What FFmpeg warns about (damaged pictures
// after a seek, odd headers) is no fault of the user's: it is kept for KESTROVA_LOG=info,
// and FFmpeg's own information for debug.
void ffLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
    const log::Level ours = level <= AV_LOG_WARNING ? log::Level::Info : log::Level::Debug;
    if (!log::enabled(ours)) return;
    char line[1024];
    int printPrefix = 1;
    ff().av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    if (n) log::write(ours, std::string_view(line, n));
}

} // namespace

TFFLoader& TFFLoader::instance() {
    static TFFLoader loader;
    return loader;
}

const TLibraryItem& TFFLoader::item(TLibrary lib) {
    return kItems[idx(lib)];
}

bool TFFLoader::resolve(TLibrary lib, void* handle, std::string& err) {
    auto bind = [&](auto& field, const char* name) {
        void* sym = dlsym(handle, name);
        if (!sym) {
            err = std::string("entry point ") + name + " not found";
            return false;
        }
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(sym);
        return true;
    };
#define KV_FF_BIND(name)                                                                           \
    if (!bind(m_api.name, #name)) return false;
    switch (lib) {
    case TLibrary::avUtil:
        KV_AVUTIL_FUNCS(KV_FF_BIND)
        break;
    case TLibrary::avCodec:
        KV_AVCODEC_FUNCS(KV_FF_BIND)
        break;
    case TLibrary::avFormat:
        KV_AVFORMAT_FUNCS(KV_FF_BIND)
        break;
    case TLibrary::swScale:
        KV_SWSCALE_FUNCS(KV_FF_BIND)
        break;
    case TLibrary::swResample:
        KV_SWRESAMPLE_FUNCS(KV_FF_BIND)
        break;
    case TLibrary::avFilter:
        KV_AVFILTER_FUNCS(KV_FF_BIND)
        break;
    case TLibrary::avDevice:
        KV_AVDEVICE_FUNCS(KV_FF_BIND)
        break;
    }
#undef KV_FF_BIND
    return true;
}

void TFFLoader::unload(TLibrary lib) {
    int i = idx(lib);
    if (m_handles[i]) dlclose(m_handles[i]);
    m_handles[i] = nullptr;
    m_resolved[i] = false;
}

bool TFFLoader::LoadAVLib(const std::string& folder, LibrarySet set) {
    std::lock_guard lock(m_mutex);
    m_libraryPath = folder;
    if (!m_libraryPath.empty() && m_libraryPath.back() != '/') m_libraryPath += '/';

    // Pick where each missing library comes from, in table order, so that the first
    // library that cannot be found is the one the message names.
    std::string path[kLibraryCount];
    for (TLibrary lib : kTableOrder) {
        int i = idx(lib);
        if (!inSet(set, lib) || m_handles[i]) continue;
        std::string local = m_libraryPath + kItems[i].Soname;
        std::error_code ec;
        if (std::filesystem::exists(local, ec)) {
            path[i] = local;
        } else if (m_systemFallback) {
            path[i] = kItems[i].Soname;
        } else {
            m_lastErr = "Load library " + local + " error: " + std::strerror(ENOENT);
            return false;
        }
    }

    bool loadedNow[kLibraryCount] = {};
    auto fail = [&](const std::string& what, const std::string& why) {
        m_lastErr = "Load library " + what + " error: " + why;
        log::error(m_lastErr);
        for (int i = 0; i < kLibraryCount; ++i)
            if (loadedNow[i]) unload(static_cast<TLibrary>(i));
        return false;
    };

    for (TLibrary lib : kDependencyOrder) {
        int i = idx(lib);
        if (!inSet(set, lib)) continue;
        if (!m_handles[i]) {
            void* h = dlopen(path[i].c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!h) {
                const char* why = dlerror();
                return fail(path[i], why ? why : "unknown error");
            }
            m_handles[i] = h;
            loadedNow[i] = true;
        }
        if (!m_resolved[i]) {
            std::string err;
            if (!resolve(lib, m_handles[i], err)) return fail(path[i], err);
            m_resolved[i] = true;
            if (lib == TLibrary::avUtil) m_api.av_log_set_callback(ffLogCallback);
        }
    }
    return true;
}

bool TFFLoader::AVLibLoaded(LibrarySet set) const {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < kLibraryCount; ++i)
        if (inSet(set, static_cast<TLibrary>(i)) && !m_resolved[i]) return false;
    return true;
}

std::string TFFLoader::LastErrMsg() const {
    std::lock_guard lock(m_mutex);
    return m_lastErr;
}

std::string TFFLoader::LibraryPath() const {
    std::lock_guard lock(m_mutex);
    return m_libraryPath;
}

void TFFLoader::setSystemFallback(bool allowed) {
    std::lock_guard lock(m_mutex);
    m_systemFallback = allowed;
}

std::string ErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (ff().av_strerror(code, buf, sizeof buf) < 0 || !buf[0])
        return "Error number " + std::to_string(code) + " occurred";
    return buf;
}

} // namespace kv
