// Decoding speed: our Decode loop over a clip against `ffmpeg -threads 0 -i clip -f null -`
// on the same clip, alternating in the same run, and the ratio of their frame rates.
//
//   decode_bench CLIP [ROUNDS]      (bench/decode_bench.sh makes a 1080p H.264 clip)
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "media/ff_decoder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Decodes every picture; with copy, also converts each to a 32-bit bitmap.
int decodeAll(const std::string& clip, bool copy) {
    kv::TFFDecoder dec;
    if (!dec.LoadFile(clip)) {
        std::fprintf(stderr, "cannot open %s: %s\n", clip.c_str(), dec.LastErrMsg().c_str());
        return -1;
    }
    kv::Picture bmp;
    int n = 0;
    while (dec.Decode()) {
        if (copy) dec.CopyToBitmap(bmp);
        ++n;
    }
    return n;
}

bool runFfmpeg(const std::string& clip) {
    const char* argv[] = {"ffmpeg",   "-nostdin", "-hide_banner", "-loglevel",  "error",
                          "-threads", "0",        "-i",           clip.c_str(), "-f",
                          "null",     "-",        nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string clip = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!kv::TFFLoader::instance().LoadAVLib("LibAV", kv::DecoderLibraries)) {
        std::fprintf(stderr, "%s\n", kv::TFFLoader::instance().LastErrMsg().c_str());
        return 1;
    }
    int frames = decodeAll(clip, false); // warm-up, and the frame count
    if (frames <= 0) return 1;
    runFfmpeg(clip);

    std::vector<double> ours, oursCopy, theirs;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        decodeAll(clip, false);
        auto t1 = Clock::now();
        if (!runFfmpeg(clip)) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        auto t2 = Clock::now();
        decodeAll(clip, true);
        auto t3 = Clock::now();
        ours.push_back(seconds(t1 - t0));
        theirs.push_back(seconds(t2 - t1));
        oursCopy.push_back(seconds(t3 - t2));
    }
    const double fOurs = frames / median(ours), fTheirs = frames / median(theirs);
    const double fCopy = frames / median(oursCopy);
    std::printf("clip: %s, %d pictures, %d rounds (medians)\n", clip.c_str(), frames, rounds);
    std::printf("ours Decode loop          : %8.1f pictures/s\n", fOurs);
    std::printf("ffmpeg -threads 0 -f null : %8.1f pictures/s\n", fTheirs);
    std::printf("ours Decode + CopyToBitmap: %8.1f pictures/s\n", fCopy);
    std::printf("ratio ours / ffmpeg       : %8.3f (target >= 0.9)\n", fOurs / fTheirs);
    return 0;
}
