// The animated GIF builder: reduction per quality, the strip of "Best Quality" pictures,
// and the order of the optimisation steps before the file is written.
#include "output/gif/animated_gif.h"

#include <cmath>
#include <stdexcept>

#include "output/formats/encode_support.h"
#include "output/formats/safe_file.h"
#include "output/gif/gif_best_quality.h"
#include "output/gif/gif_palettes.h"
#include "output/gif/quantize.h"

namespace kv {
namespace {

constexpr int kDefaultDelayCs = 10;
// GIF stores both picture sides and delays in 16-bit fields, so this limit also caps the delay
// below.
constexpr int kMaxSidePx = 0xffff;

// A missing callback counts as "carry on"; calling an empty std::function would throw.
bool report(const GifProgressFn& progress, const GifProgress& p) {
    return !progress || progress(p);
}

} // namespace

int gifDelayHundredths(double seconds) {
    // NaN must go first: it fails both comparisons below and would reach the cast to int, which is
    // undefined for it.
    if (std::isnan(seconds)) return kDefaultDelayCs;
    // 0.125 s gives 12.5, which rounds to 12 in the default rounding mode. The limits are applied
    // while the value is still a double, so infinity or a huge delay cannot overflow the int.
    const double cs = std::nearbyint(seconds * 100.0);
    if (cs <= 0) return 0;
    if (cs >= kMaxSidePx) return kMaxSidePx;
    return static_cast<int>(cs);
}

AnimatedGifBuilder::AnimatedGifBuilder(const FormatOptions& options, int widthPx, int heightPx)
    : m_quality(options.gifQuality), m_dither(options.gifDither),
      m_delayCs(gifDelayHundredths(options.gifDelaySeconds)), m_width(widthPx), m_height(heightPx) {
    if (widthPx <= 0 || heightPx <= 0 || widthPx > kMaxSidePx || heightPx > kMaxSidePx)
        throw std::invalid_argument("an animated GIF needs pictures of 1 to 65535 pixels a side");
    // Best passes without a fixed palette because its reducer chooses one per picture; the others
    // go through reduceToGifPalette().
    if (m_quality != GifQuality::Best && !hasFixedGifPalette(m_quality))
        throw std::invalid_argument("this GIF quality is made by the encoder path");
    // The size must be in the stream before the first frame: the optimiser throws for a frame that
    // does not cover the stream's screen.
    m_stream.width = widthPx;
    m_stream.height = heightPx;
}

void AnimatedGifBuilder::setDelaySeconds(double seconds) {
    m_delayCs = gifDelayHundredths(seconds);
}

GifFrame AnimatedGifBuilder::frameOf(Picture indexed, bool first) const {
    GifFrame f;
    f.width = indexed.width();
    f.height = indexed.height();
    // Widened before multiplying, since 65535 x 65535 does not fit in an int.
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        std::copy(indexed.row(y), indexed.row(y) + f.width,
                  f.pixels.data() + static_cast<size_t>(y) * f.width);
    f.palette = std::move(indexed.palette);
    f.hasControlExtension = true;
    f.delayCs = m_delayCs;
    f.hasLoopExtension = first;
    return f;
}

bool AnimatedGifBuilder::addPicture(const Picture& picture) {
    if (m_spent) throw std::logic_error("the animated GIF has been written already");
    if (picture.width() != m_width || picture.height() != m_height ||
        (picture.bytesPerPixel() != 1 && picture.bytesPerPixel() != 3 &&
         picture.bytesPerPixel() != 4))
        throw std::invalid_argument("a picture for the animated GIF has the wrong size or depth");

    // Every picture becomes 24-bit colour first: a palette picture (the Black/White effect
    // leaves one) is reduced again like any other.
    Picture storage;
    const Picture& bgr = detail::asBgr24(picture, storage);
    if (m_quality == GifQuality::Best) {
        // At 1080 rows a picture, 58 pictures make 62640 rows and fit; the 59th would make 63720
        // and is refused. The count then stays as it is, so later calls are refused too.
        if (int64_t{m_height} * (m_count + 1) > kMaxStripRows) return false;
        // A converted copy is ours and can be moved; otherwise bgr is the caller's own picture and
        // has to be copied.
        m_strip.push_back(&bgr == &storage ? std::move(storage) : bgr);
        ++m_count;
        return true;
    }

    GifFrame frame = frameOf(reduceToGifPalette(bgr, m_quality, m_dither), m_count == 0);
    // Trimming comes before add(), which needs a free palette entry for transparency: a frame that
    // still has 256 colours is stored whole.
    cutPaletteToUsed(frame);
    m_optimizer.add(m_stream, std::move(frame));
    // Counts pictures, not frames: an unchanged picture may just lengthen the delay of the frame
    // before.
    ++m_count;
    return true;
}

std::optional<std::vector<uint8_t>> AnimatedGifBuilder::encode(const GifProgressFn& progress) {
    if (m_spent) throw std::logic_error("the animated GIF has been written already");
    // Set before anything can cancel or throw, because the steps below consume the strip and the
    // stream and could not be repeated.
    m_spent = true;
    if (m_count == 0) return std::nullopt;

    if (m_quality == GifQuality::Best) {
        // Steadying compares each pixel across the whole sequence, so it must finish before the
        // first picture is reduced; otherwise slight flicker would be redrawn as change.
        steadyStillPixels(m_strip, BestQualityGifReducer::kSteadySpread,
                          BestQualityGifReducer::kSteadyDrift);
        // One reducer serves the whole loop, in picture order, since it remembers what the screen
        // shows so far.
        BestQualityGifReducer reducer(m_width, m_height,
                                      m_dither ? Dither::FloydSteinberg : Dither::None);
        for (int k = 0; k < m_count; ++k) {
            if (!report(progress, {GifStage::Building, k, m_count, 0})) return std::nullopt;
            GifFrame frame = reducer.next(m_strip[k]);
            m_strip[k] = Picture(); // the strip gives its memory back as it is used
            frame.delayCs = m_delayCs;
            frame.hasLoopExtension = k == 0;
            cutPaletteToUsed(frame);
            appendChangedArea(m_stream, std::move(frame));
        }
        m_strip.clear();
    }

    if (!report(progress, {GifStage::Starting, 0, m_count, 0})) return std::nullopt;
    // Runs once all frames are in, as it drops the loop extension when just one is left.
    finishCleanup(m_stream);
    // "Best Quality" frames share one colour map too when all their colours fit in one:
    // flat footage then pays for its colours once instead of in every frame.
    shareColourMaps(m_stream);
    // Must follow the sharing of colour maps: the table size sets the LZW code width by which
    // candidates are compared, and this step discards the shownPixels that sharing still has to
    // renumber.
    for (GifFrame& f : m_stream.frames)
        chooseTransparentPixels(f, gifTableSize(f.usesGlobalPalette ? m_stream.globalPalette.size()
                                                                    : f.palette.size()));
    // Not zero here: the first picture is stored as a frame even if nothing in it differs, so the
    // division below is defined.
    const size_t frames = m_stream.frames.size();
    std::optional<std::vector<uint8_t>> bytes = encodeGifStream(m_stream, [&](size_t done) {
        const int percent = static_cast<int>(done * 100 / frames);
        return report(progress, {GifStage::Running, 0, m_count, percent});
    });
    m_stream.frames.clear();
    if (!bytes) return std::nullopt;
    // Cancelling at this last report still discards the finished bytes, so write() leaves the file
    // alone.
    if (!report(progress, {GifStage::Ending, 0, m_count, 100})) return std::nullopt;
    return bytes;
}

GifWriteResult AnimatedGifBuilder::write(const std::string& path, const GifProgressFn& progress) {
    // encode() returns nullopt both for no pictures and for a cancel; this tells them apart.
    const bool empty = m_count == 0;
    std::optional<std::vector<uint8_t>> bytes = encode(progress);
    if (!bytes) return empty ? GifWriteResult::Empty : GifWriteResult::Cancelled;
    writeFileReplacing(path, *bytes);
    return GifWriteResult::Written;
}

} // namespace kv
