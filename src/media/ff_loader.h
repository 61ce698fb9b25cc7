// TFFLoader: the process-wide loader of the FFmpeg libraries. The decoder and the
// transcoding engine share it; once a library set is loaded it stays loaded for the rest
// of the process, for every component.
//
// Each library is looked for first in the given folder (the program passes `LibAV`
// beside its executable) and then, unless switched off, by soname in the system's
// library path.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "media/ff_api.h"

namespace kv {

enum class TLibrary : uint8_t {
    avCodec,
    avDevice,
    avFilter,
    avFormat,
    avUtil,
    swResample,
    swScale
};
inline constexpr int kLibraryCount = 7;

// A set of libraries, one bit per TLibrary.
using LibrarySet = uint32_t;
constexpr LibrarySet libBit(TLibrary l) {
    return LibrarySet{1} << static_cast<unsigned>(l);
}
// The decoder deinterlaces with libavfilter.
inline constexpr LibrarySet DecoderLibraries =
    libBit(TLibrary::avCodec) | libBit(TLibrary::avFilter) | libBit(TLibrary::avFormat) |
    libBit(TLibrary::avUtil) | libBit(TLibrary::swResample) | libBit(TLibrary::swScale);
inline constexpr LibrarySet EncoderLibraries = DecoderLibraries | libBit(TLibrary::avDevice);

struct TLibraryItem {
    const char* Name;   // "avcodec"
    int Version;        // the major version the program is built for
    const char* Soname; // "libavcodec.so.59"
};

class TFFLoader {
public:
    static TFFLoader& instance();

    // Loads every library of the set that is not loaded yet, from folder (a trailing
    // separator is added when missing) or the system. True when the whole set is loaded
    // and resolved. On failure LastErrMsg() is "Load library <path> error: <reason>" and
    // every library of the set that this call or an earlier one loaded is unloaded again.
    bool LoadAVLib(const std::string& folder, LibrarySet set);
    bool AVLibLoaded(LibrarySet set) const;
    std::string LastErrMsg() const;

    // The folder of the last LoadAVLib call, with a trailing separator.
    std::string LibraryPath() const;

    // Whether a library missing from the folder may come from the system's library path
    // (true by default). Tests switch it off to force the failure path.
    void setSystemFallback(bool allowed);

    // The resolved entry points; valid for every library of a loaded set.
    const FFApi& api() const { return m_api; }

    static const TLibraryItem& item(TLibrary lib);

private:
    TFFLoader() = default;
    bool resolve(TLibrary lib, void* handle, std::string& err);
    void unload(TLibrary lib);

    mutable std::mutex m_mutex;
    void* m_handles[kLibraryCount] = {};
    bool m_resolved[kLibraryCount] = {};
    bool m_systemFallback = true;
    std::string m_libraryPath;
    std::string m_lastErr;
    FFApi m_api;
};

// The entry points of the loaded libraries.
inline const FFApi& ff() {
    return TFFLoader::instance().api();
}

// The libraries' text for an error code they returned ("Invalid data found when processing
// input"), or "Error number <code> occurred" when they have none.
std::string ErrorText(int code);

} // namespace kv
