// Animated GIF benchmark driver, run by gif_bench.sh. It makes GIFs from raw RGB frames with
// our builder (best quality, a fixed palette optimised, the same fixed palette unoptimised
// for other optimisers to work on) and measures any GIF against the source frames: it plays
// the file with giflib (transparency, crops, disposal) and reports the mean PSNR over the
// source frames, each compared with the image shown at its time.
//
//   gif_bench best  FRAMES.rgb W H N OUT.gif [dither 0|1 [DELAY]]
//   gif_bench fixed FRAMES.rgb W H N QUALITY DITHER OUT.gif
//   gif_bench unopt FRAMES.rgb W H N QUALITY DITHER OUT.gif
//   gif_bench measure FRAMES.rgb W H N FILE.gif [DELAY]
//
// FRAMES.rgb holds N pictures of W x H as R, G, B bytes; the GIFs show each for DELAY
// hundredths of a second (default 10).
// QUALITY is the index of the GIF quality list (2 Netscape 216 ... 6 Monochrome).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "output/formats/safe_file.h"
#include "output/gif/animated_gif.h"
#include "output/gif/gif_palettes.h"
#include "output/gif/gif_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
// How long each picture is shown, in hundredths of a second.
int delayCs = 10;

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<kv::Picture> loadFrames(const std::string& path, int w, int h, int n) {
    const Bytes raw = readAll(path);
    const size_t frameBytes = static_cast<size_t>(w) * h * 3;
    if (raw.size() < frameBytes * n) {
        std::fprintf(stderr, "%s holds fewer than %d frames of %dx%d\n", path.c_str(), n, w, h);
        std::exit(2);
    }
    std::vector<kv::Picture> frames;
    for (int k = 0; k < n; ++k) {
        kv::Picture p(w, h, 3);
        const uint8_t* s = raw.data() + frameBytes * k;
        for (int y = 0; y < h; ++y) {
            uint8_t* d = p.row(y);
            for (int x = 0; x < w; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        frames.push_back(std::move(p));
    }
    return frames;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int build(const std::vector<kv::Picture>& frames, kv::FormatOptions options,
          const std::string& out) {
    options.gifDelaySeconds = delayCs / 100.0;
    const auto start = std::chrono::steady_clock::now();
    kv::AnimatedGifBuilder builder(options, frames[0].width(), frames[0].height());
    for (const kv::Picture& p : frames)
        builder.addPicture(p);
    builder.write(out, {});
    std::printf("%.3f\n", secondsSince(start));
    return 0;
}

// Every frame whole, with the full fixed palette, no optimisation at all.
int writeUnoptimised(const std::vector<kv::Picture>& frames, kv::GifQuality quality, bool dither,
                     const std::string& out) {
    kv::GifStream stream;
    stream.width = frames[0].width();
    stream.height = frames[0].height();
    for (size_t k = 0; k < frames.size(); ++k) {
        const kv::Picture indexed = kv::reduceToGifPalette(frames[k], quality, dither);
        kv::GifFrame f;
        f.width = stream.width;
        f.height = stream.height;
        for (int y = 0; y < f.height; ++y)
            f.pixels.insert(f.pixels.end(), indexed.row(y), indexed.row(y) + f.width);
        f.palette = indexed.palette;
        f.delayCs = delayCs;
        f.hasLoopExtension = k == 0;
        stream.frames.push_back(std::move(f));
    }
    kv::writeFileReplacing(out, *kv::encodeGifStream(stream, {}));
    return 0;
}

int readFromBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<std::pair<const Bytes*, size_t>*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(length), src->first->size() - src->second);
    std::memcpy(out, src->first->data() + src->second, n);
    src->second += n;
    return static_cast<int>(n);
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

int measure(const std::string& framesPath, int w, int h, int n, const std::string& gifPath) {
    const Bytes source = readAll(framesPath);
    const Bytes file = readAll(gifPath);
    std::pair<const Bytes*, size_t> cursor{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, readFromBytes, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->SWidth != w || gif->SHeight != h) {
        std::fprintf(stderr, "cannot read %s as a %dx%d GIF\n", gifPath.c_str(), w, h);
        return 2;
    }
    const size_t frameBytes = static_cast<size_t>(w) * h * 3;
    Bytes screen(frameBytes, 0), saved;
    double total = 0;
    int shownFrames = 0;
    int sourceFrame = 0;
    int previousDisposal = 0;
    GifImageDesc previousDesc{};
    for (int i = 0; i < gif->ImageCount && sourceFrame < n; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // What the image before asked to happen to its area.
        if (previousDisposal == DISPOSE_BACKGROUND) {
            for (int y = previousDesc.Top; y < previousDesc.Top + previousDesc.Height; ++y)
                std::memset(screen.data() + (static_cast<size_t>(y) * w + previousDesc.Left) * 3, 0,
                            static_cast<size_t>(previousDesc.Width) * 3);
        } else if (previousDisposal == DISPOSE_PREVIOUS && !saved.empty()) {
            screen = saved;
        }
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = screen;
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
                if (index == gcb.TransparentColor || !map) continue;
                const GifColorType c = map->Colors[index % map->ColorCount];
                uint8_t* p = screen.data() + (static_cast<size_t>(y + d.Top) * w + x + d.Left) * 3;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        previousDisposal = gcb.DisposalMode;
        previousDesc = d;
        // The image stands for as many source frames as its delay covers.
        const int covers = gif->ImageCount == 1
                               ? n
                               : std::max(1, static_cast<int>(std::lround(
                                                 gcb.DelayTime / static_cast<double>(delayCs))));
        for (int k = 0; k < covers && sourceFrame < n; ++k, ++sourceFrame) {
            total += psnr(screen.data(), source.data() + frameBytes * sourceFrame, frameBytes);
            ++shownFrames;
        }
    }
    DGifCloseFile(gif, &error);
    if (shownFrames != n) {
        std::fprintf(stderr, "%s shows %d of the %d frames\n", gifPath.c_str(), shownFrames, n);
        return 3;
    }
    std::printf("%.3f\n", total / shownFrames);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: see the top of gif_bench.cpp\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string frames = argv[2];
    const int w = std::atoi(argv[3]);
    const int h = std::atoi(argv[4]);
    const int n = std::atoi(argv[5]);
    try {
        if (mode == "measure") {
            if (argc >= 8) delayCs = std::max(1, std::atoi(argv[7]));
            return measure(frames, w, h, n, argv[6]);
        }
        const std::vector<kv::Picture> pictures = loadFrames(frames, w, h, n);
        kv::FormatOptions options;
        if (mode == "best") {
            options.gifQuality = kv::GifQuality::Best;
            options.gifDither = argc < 8 || std::atoi(argv[7]) != 0;
            if (argc >= 9) delayCs = std::max(1, std::atoi(argv[8]));
            return build(pictures, options, argv[6]);
        }
        if ((mode == "fixed" || mode == "unopt") && argc >= 9) {
            options.gifQuality = static_cast<kv::GifQuality>(std::atoi(argv[6]));
            options.gifDither = std::atoi(argv[7]) != 0;
            if (mode == "fixed") return build(pictures, options, argv[8]);
            return writeUnoptimised(pictures, options.gifQuality, options.gifDither, argv[8]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gif_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the top of gif_bench.cpp\n");
    return 2;
}
