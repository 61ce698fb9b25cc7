// The FFmpeg loader: the folder first, then the system; a clear failure otherwise.
// The loader is process-wide and keeps what it loaded, so each case needs a process in
// which nothing is loaded yet (CTest runs every case in its own process).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include "media/ff_decoder.h"
#include "support/test_support.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Where the system keeps a library, found without loading it: loading and unloading it
// here would run (and leave behind) the constructors of its dependencies.
std::string systemPathOf(const char* soname) {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu",
                            "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
        std::error_code ec;
        const fs::path candidate = fs::path(dir) / soname;
        if (fs::exists(candidate, ec)) return candidate.string();
    }
    return {};
}

TEST(Loader, MissingLibrariesFailWithTheirNameAndNothingStaysLoaded) {
    auto& loader = TFFLoader::instance();
    if (loader.AVLibLoaded(DecoderLibraries)) GTEST_SKIP() << "libraries already loaded";
    test::TempDir empty;
    loader.setSystemFallback(false);
    TFFDecoder dec;
    EXPECT_FALSE(dec.LoadAVLib(empty.path().string()));
    EXPECT_EQ(dec.LastErrMsg(), "Load library " + empty.file("libavcodec.so.59") +
                                    " error: No such file or directory");
    EXPECT_FALSE(dec.AVLibLoaded());
    try {
        dec.LoadFile("clip.mp4");
        ADD_FAILURE() << "LoadFile without libraries must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Library avcodec not loaded.");
    }
    // With the system's library path allowed again, the same folder works.
    loader.setSystemFallback(true);
    EXPECT_TRUE(dec.LoadAVLib(empty.path().string())) << dec.LastErrMsg();
    EXPECT_TRUE(dec.AVLibLoaded());
    EXPECT_EQ(loader.LibraryPath(), empty.path().string() + "/");
}

TEST(Loader, LibrariesInTheFolderComeFirst) {
    auto& loader = TFFLoader::instance();
    if (loader.AVLibLoaded(EncoderLibraries)) GTEST_SKIP() << "libraries already loaded";
    test::TempDir dir;
    fs::path libav = dir.path() / "LibAV";
    fs::create_directory(libav);
    for (int i = 0; i < kLibraryCount; ++i) {
        const char* soname = TFFLoader::item(static_cast<TLibrary>(i)).Soname;
        std::string from = systemPathOf(soname);
        ASSERT_FALSE(from.empty()) << soname;
        fs::copy_file(from, libav / soname);
    }
    loader.setSystemFallback(false);
    ASSERT_TRUE(loader.LoadAVLib(libav.string(), EncoderLibraries)) << loader.LastErrMsg();
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(ff().avcodec_version), &info), 0);
    EXPECT_EQ(fs::path(info.dli_fname).parent_path(), libav);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(ff().avutil_version), &info), 0);
    EXPECT_EQ(fs::path(info.dli_fname).parent_path(), libav);
    loader.setSystemFallback(true);
}

} // namespace
