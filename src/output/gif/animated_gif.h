// The animated GIF of the extraction job: every picture of the range in one GIF89a file
// that repeats forever, each shown for the same delay. The job drives it: construct when
// the job starts, addPicture() once per processed picture, write() after the loop (or
// just drop the builder when the job is cancelled: nothing is written then).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "output/format_options.h"
#include "output/gif/gif_optimize.h"
#include "output/gif/gif_stream.h"

namespace kv {

// The hundredths of a second a picture is shown for a delay in seconds: rounded to the
// nearest (halves to even), kept within 0..65535; 10 for a value that is not a number.
int gifDelayHundredths(double seconds);

// What write() is doing, for the job's progress strip.
enum class GifStage {
    Building, // "Best Quality": picture `pictureIndex` of `pictureCount` is being reduced
    Starting, // writing begins
    Running,  // writing, `percentDone` 0..100
    Ending,   // written
};

struct GifProgress {
    GifStage stage = GifStage::Starting;
    int pictureIndex = 0;
    int pictureCount = 0;
    int percentDone = 0;
};

// Called on the caller's thread; returns false to cancel (nothing is written then).
using GifProgressFn = std::function<bool(const GifProgress&)>;

enum class GifWriteResult {
    Written,   // the file holds the animation
    Cancelled, // the progress callback asked to stop; no file was written or replaced
    Empty,     // no picture was added; no file was written or replaced
};

class AnimatedGifBuilder {
public:
    // The most rows the "Best Quality" strip of collected pictures may hold.
    static constexpr int kMaxStripRows = 63000;

    // An empty animation of `widthPx` x `heightPx` pictures (1..65535 each) with the
    // options' GIF quality, dithering and delay. Throws std::invalid_argument for a size
    // out of range or the quality "Windows 256 Colors", which the encoder path makes.
    AnimatedGifBuilder(const FormatOptions& options, int widthPx, int heightPx);

    // The delay of the pictures from now on: fixed-palette pictures take the value when
    // they are added, "Best Quality" pictures when write() builds them.
    void setDelaySeconds(double seconds);

    // Adds a processed picture (1 byte per pixel with a palette, or 3 or 4 bytes per pixel;
    // the builder's size). The fixed
    // palettes reduce it now and keep only what changed; "Best Quality" collects it. Returns
    // false, adding nothing, when the "Best Quality" strip would grow beyond kMaxStripRows:
    // the job's picture loop ends there (not an error). Throws std::invalid_argument for a
    // picture of another size or depth (the job skips that picture); after write() throws
    // std::logic_error.
    bool addPicture(const Picture& picture);

    // Pictures added so far (the strip's CollectedCount for "Best Quality").
    int pictureCount() const { return m_count; }

    // Builds what remains, optimises and encodes the animation in memory. std::nullopt
    // when `progress` cancelled or no picture was added. The builder is spent afterwards.
    // Throws std::runtime_error when the colour quantiser or the encoder fails.
    std::optional<std::vector<uint8_t>> encode(const GifProgressFn& progress);

    // encode(), then replaces the file at `path` safely (safe_file.h). Throws
    // FileWriteError when the file cannot be written; the old file is then untouched.
    GifWriteResult write(const std::string& path, const GifProgressFn& progress);

private:
    GifFrame frameOf(Picture indexed, bool first) const;

    GifQuality m_quality;
    bool m_dither;
    int m_delayCs;
    int m_width;
    int m_height;
    int m_count = 0;
    bool m_spent = false;
    // "Best Quality": the collected pictures, 3 bytes per pixel, in job order; together
    // they are the strip, picture n in rows H·n to H·(n + 1) − 1.
    std::vector<Picture> m_strip;
    // Fixed palettes: the optimised animation so far.
    GifStream m_stream;
    GifFrameOptimizer m_optimizer;
};

} // namespace kv
