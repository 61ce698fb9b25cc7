// Times the resampling of a 1920 x 1080 picture (24 bits per pixel) down to 640 x 360 and
// up to 3840 x 2160 with our Lanczos-3 and, in the same run, with libswscale's
// SWS_LANCZOS on the same pixels, and prints the ratio (target: ours within 2x). Our
// other two filters are timed as well. Each time is the best of a number of runs, which
// keeps the other work of a shared machine out of the figures. Run by hand:
// build/resample_bench [repeats].
//
// Only the benchmark links libswscale; the program itself never does.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "imaging/resample.h"

namespace {

using Clock = std::chrono::steady_clock;

kv::Picture testPicture(int w, int h) {
    kv::Picture p(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.pixel(x, y);
            px[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
            px[1] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
            px[2] = static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 230 : 20);
        }
    return p;
}

double bestMs(int repeats, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < repeats + 1; ++i) {
        const auto t0 = Clock::now();
        run();
        const auto t1 = Clock::now();
        if (i >= 1) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return *std::min_element(ms.begin(), ms.end());
}

// libswscale's Lanczos (its default three lobes) on BGR24 to BGR24.
class SwsLanczos {
public:
    SwsLanczos(int sw, int sh, int dw, int dh) : m_dw(dw), m_dh(dh) {
        m_ctx = sws_getContext(sw, sh, AV_PIX_FMT_BGR24, dw, dh, AV_PIX_FMT_BGR24, SWS_LANCZOS,
                               nullptr, nullptr, nullptr);
        if (!m_ctx) throw std::runtime_error("sws_getContext failed");
    }
    ~SwsLanczos() { sws_freeContext(m_ctx); }
    SwsLanczos(const SwsLanczos&) = delete;
    SwsLanczos& operator=(const SwsLanczos&) = delete;

    void run(const kv::Picture& source, kv::Picture& target) {
        const uint8_t* src[4] = {source.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(source.stride()), 0, 0, 0};
        uint8_t* dst[4] = {target.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {static_cast<int>(target.stride()), 0, 0, 0};
        sws_scale(m_ctx, src, srcStride, 0, source.height(), dst, dstStride);
    }

private:
    SwsContext* m_ctx = nullptr;
    int m_dw, m_dh;
};

bool runCase(const kv::Picture& source, kv::PictureSize size, int repeats) {
    std::printf("\n%d x %d -> %d x %d\n", source.width(), source.height(), size.width, size.height);
    kv::Picture sws(size.width, size.height, 3);
    SwsLanczos scaler(source.width(), source.height(), size.width, size.height);
    const double swsMs = bestMs(repeats, [&] { scaler.run(source, sws); });
    const double oursMs = bestMs(repeats, [&] {
        kv::Picture p = kv::ResamplePicture(source, size, kv::ResampleFilter::Sharpen);
    });
    const double ratio = oursMs / swsMs;
    std::printf("  %-28s %9.2f ms\n", "libswscale SWS_LANCZOS", swsMs);
    std::printf("  %-28s %9.2f ms   ratio %.2f (target 2x)%s\n", "ours Lanczos-3", oursMs, ratio,
                ratio <= 2.0 ? "" : "  MISSED");
    for (auto [name, filter] : {std::pair{"ours B-spline", kv::ResampleFilter::Smooth},
                                std::pair{"ours nearest", kv::ResampleFilter::Sawtooth}}) {
        const double ms = bestMs(repeats, [&, filter = filter] {
            kv::Picture p = kv::ResamplePicture(source, size, filter);
        });
        std::printf("  %-28s %9.2f ms\n", name, ms);
    }
    return ratio <= 2.0;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const kv::Picture source = testPicture(1920, 1080);
    const bool down = runCase(source, {640, 360}, repeats);
    const bool up = runCase(source, {3840, 2160}, repeats);
    std::printf("\n%s\n", down && up ? "all targets met" : "some targets missed");
    return 0;
}
