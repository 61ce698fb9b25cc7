// Fuzzes opening and decoding a file through TFFDecoder: the input becomes a file on
// disk, which is opened, described, decoded, copied into a picture and sought in, the way
// loading, playback and the job use the decoder; after every copy the picture's guard must
// be intact. YUV4MPEG seeds of many sizes let the fuzzer vary the picture's width, height
// and layout through its header text. FFmpeg's own caps stay in force (the
// decoder bounds probing and picture size); the number of pictures decoded per input is
// bounded here so that one input cannot run for long.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/picture.h"
#include "media/ff_decoder.h"
#include "media/ff_loader.h"

namespace {

constexpr int kMaxDecodes = 24;
constexpr int kMaxDecodesAfterSeek = 4;

// The names the input is given in turn, so probing by extension is exercised too; one
// of them is a sequence pattern, which must be read as itself.
constexpr const char* kNames[] = {"in.mp4", "in.png",  "in.ts",      "in.avi", "in.mkv",
                                  "in.y4m", "in.h264", "in%03d.png", "in.gif", "in"};

std::filesystem::path g_dir;

bool writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// FFmpeg's converter writes the picture's rows with SIMD stores and is not instrumented
// by the sanitizers: a write past the picture's padding shows only in its guard.
void copyChecked(kv::TFFDecoder& decoder, kv::Picture& bmp) {
    decoder.CopyToBitmap(bmp);
    if (!bmp.guardIntact()) {
        std::fprintf(stderr, "fuzz_decoder: %dx%d picture written past its guard\n", bmp.width(),
                     bmp.height());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kv::TFFLoader::instance().LoadAVLib("/nonexistent-LibAV", kv::DecoderLibraries)) {
        std::fprintf(stderr, "fuzz_decoder: %s\n", kv::TFFLoader::instance().LastErrMsg().c_str());
        std::abort();
    }
    g_dir = std::filesystem::temp_directory_path() /
            ("kestrova-fuzz-decoder-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = g_dir / kNames[size % std::size(kNames)];
    if (!writeFile(path, data, size)) return 0;

    kv::TFFDecoder decoder;
    decoder.ReadTimeout = 5000;
    if (decoder.LoadFile(path.string())) {
        const kv::TFileStreamInfo file = decoder.FileStreamInfo();
        const kv::TVideoStreamInfo video = decoder.FirstVideoStreamInfo();
        kv::Picture bmp;
        for (int i = 0; i < kMaxDecodes && decoder.Decode(-1); ++i) {
            if (i % 4 == 0) copyChecked(decoder, bmp);
        }
        // Seek to the start and into the middle, as the job and the bar click do.
        const int64_t middle = file.Duration > 0 ? file.Duration / 2 : 1000000;
        for (int64_t target : {int64_t{0}, middle}) {
            if (!decoder.Seek(target, 0)) continue;
            for (int i = 0; i < kMaxDecodesAfterSeek && decoder.Decode(-1); ++i)
                copyChecked(decoder, bmp);
        }
        (void)video;
        decoder.setBitmapBitsPixel(24);
        copyChecked(decoder, bmp);
        // A fresh 24-bit picture too: the copy above may have reused a 32-bit buffer.
        kv::Picture fresh;
        copyChecked(decoder, fresh);
    }
    decoder.CloseFile();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}
