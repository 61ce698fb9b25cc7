// The encoder path's conversion (10 s of a clip, -r 2, -s 480x270, to GIF) through our
// transcoding engine and through the ffmpeg tool, alternating in the same run, as wall
// times and their ratio. Usage: encoder_bench CLIP [rounds]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/effects.h"
#include "media/ff_encoder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kOptions = " -r 2 -s 480x270 -t 10";

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One conversion through the engine; the input hook applies Invert when asked.
double ours(const std::string& clip, const std::string& out, bool hook) {
    kv::MainThreadCalls calls;
    kv::TFFEncoder engine(&calls);
    bool ended = false;
    bool ok = true;
    engine.OnTerminate = [&](kv::TFFEncoder&, const kv::TTerminateInfo& t) {
        if (t.TaskIndex < 0) ended = true;
        if (t.TaskIndex >= 0 && t.Exception) {
            std::fprintf(stderr, "engine: %s\n", t.ExceptionMsg.c_str());
            ok = false;
        }
    };
    if (hook)
        engine.setVideoHooks(
            [](kv::TFFEncoder&, kv::THookInfo& info) {
                kv::ApplyEffect(*info.Bitmap, kv::Effect::Invert, kv::EffectVariant::Frame);
            },
            nullptr);
    const Clock::time_point start = Clock::now();
    const int task = engine.AddTask(clip);
    kv::TOutputOptions options;
    options.Options = kOptions;
    options.VideoInputHook = hook;
    if (task < 0 || engine.SetOutput(task, out, options) < 0) {
        std::fprintf(stderr, "engine: %s\n", engine.LastErrMsg().c_str());
        return -1;
    }
    engine.Start(1);
    while (!ended)
        calls.waitAndDeliver(std::chrono::milliseconds(20));
    const double t = seconds(start);
    return ok ? t : -1;
}

// The same conversion by the ffmpeg tool, started without a shell.
double theirs(const std::string& clip, const std::string& out) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-y",     "-i",       clip,           "-r",        "2",
                                     "-s",     "480x270",  "-t",           "10",        out};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: encoder_bench CLIP [rounds]\n");
        return 2;
    }
    const std::string clip = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!kv::TFFLoader::instance().LoadAVLib("LibAV", kv::EncoderLibraries)) {
        std::fprintf(stderr, "%s\n", kv::TFFLoader::instance().LastErrMsg().c_str());
        return 1;
    }
    const std::string dir = std::filesystem::temp_directory_path() / "kestrova-encoder-bench";
    std::filesystem::create_directories(dir);
    std::vector<double> a, b, c;
    for (int r = 0; r < rounds; ++r) {
        const double tf = theirs(clip, dir + "/ffmpeg.gif");
        const double to = ours(clip, dir + "/ours.gif", false);
        const double th = ours(clip, dir + "/ours_hook.gif", true);
        if (tf < 0 || to < 0 || th < 0) {
            std::fprintf(stderr, "a conversion failed\n");
            return 1;
        }
        std::printf("round %d: ffmpeg %.3f s  ours %.3f s  ours+Invert hook %.3f s\n", r + 1, tf,
                    to, th);
        a.push_back(tf);
        b.push_back(to);
        c.push_back(th);
    }
    const double mf = median(a), mo = median(b), mh = median(c);
    std::printf("median: ffmpeg %.3f s, ours %.3f s (%.2fx ffmpeg), with the hook %.3f s "
                "(%.2fx)\n",
                mf, mo, mo / mf, mh, mh / mf);
    std::printf("sizes: ffmpeg %ju bytes, ours %ju bytes\n",
                static_cast<uintmax_t>(std::filesystem::file_size(dir + "/ffmpeg.gif")),
                static_cast<uintmax_t>(std::filesystem::file_size(dir + "/ours.gif")));
    return 0;
}
