// Times each effect on a 1920 x 1080 frame (32 bits per pixel, the frame variant of the
// preview and the encoder path) and prints it as a ratio to a plain copy (memcpy) of the
// same frame measured in the same run. Targets: single-pass effects within 4x of the copy,
// Blur (three passes) within 12x. The picture variant on a 24-bit picture (the capture and
// the job, once per written file) is timed as well, for information. Each time is the best
// of a number of runs, which keeps the other work of a shared machine out of the figures.
// Run by hand: build/effects_bench [repeats].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/effects.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

kv::Picture testFrame(int bpp) {
    kv::Picture p(kWidth, kHeight, bpp);
    uint32_t seed = 2024;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* px = p.pixel(x, y);
            px[0] = static_cast<uint8_t>((x + (seed >> 28)) & 255);
            px[1] = static_cast<uint8_t>((y + (seed >> 26)) & 255);
            px[2] = static_cast<uint8_t>((x ^ y) & 255);
            if (bpp == 4) px[3] = 255;
        }
    return p;
}

// Best time of `repeats` runs of `run`, in milliseconds; `prepare` runs untimed before
// each.
double bestMs(int repeats, const std::function<void()>& prepare, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < repeats + 2; ++i) {
        prepare();
        const auto t0 = Clock::now();
        run();
        const auto t1 = Clock::now();
        if (i >= 2) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return *std::min_element(ms.begin(), ms.end());
}

// Prints one table; with targets, marks the effects that miss theirs and returns false.
bool runVariant(kv::EffectVariant variant, int bpp, bool withTargets, int repeats) {
    const kv::Picture source = testFrame(bpp);
    kv::Picture work = source;
    std::vector<uint8_t> copy(source.sizeBytes());
    const double copyMs = bestMs(
        repeats, [] {}, [&] { std::memcpy(copy.data(), source.data(), source.sizeBytes()); });
    std::printf("\n%s variant, %d x %d, %d bytes per pixel: copy %.3f ms\n",
                variant == kv::EffectVariant::Frame ? "Frame" : "Picture", kWidth, kHeight, bpp,
                copyMs);
    std::printf("  %-12s %9s %7s %s\n", "effect", "ms", "ratio", withTargets ? " target" : "");
    bool allMet = true;
    for (int tag = 1; tag < kv::kEffectCount; ++tag) {
        const kv::Effect effect = kv::effectFromTag(tag);
        // A fresh frame before every run (Black/White in the picture variant even changes
        // the layout).
        const double ms = bestMs(
            repeats, [&] { work = source; }, [&] { kv::ApplyEffect(work, effect, variant); });
        const double ratio = ms / copyMs;
        std::printf("  %-12s %9.3f %7.2f", std::string(kv::effectCaption(effect)).c_str(), ms,
                    ratio);
        if (withTargets) {
            const double target = effect == kv::Effect::Blur ? 12.0 : 4.0;
            allMet = allMet && ratio <= target;
            std::printf(" %6.0fx%s", target, ratio <= target ? "" : "  MISSED");
        }
        std::printf("\n");
    }
    return allMet;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const bool met = runVariant(kv::EffectVariant::Frame, 4, true, repeats);
    runVariant(kv::EffectVariant::Picture, 3, false, repeats);
    std::printf("\n%s\n", met ? "all targets met" : "some targets missed");
    return 0;
}
