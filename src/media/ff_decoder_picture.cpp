// Copying the decoder's picture out: upright, at square pixels and in ordinary colours as
// a 24- or 32-bit picture, or its planes as they are for a JPEG.
#include <stdexcept>

#include "media/ff_colour.h"
#include "media/ff_decoder.h"
#include "media/ff_decoder_parts.h"
#include "media/log.h"
#include "media/tone_map.h"

namespace kv {
namespace decoder_parts {

bool formatHasAlpha(int format) {
    const AVPixFmtDescriptor* d = ff().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

int squareWidth(int w, int h, AVRational sar) {
    const int dw = SquarePixelWidth(w, sar.num, sar.den);
    return static_cast<int64_t>(dw) * h > kMaxPixels ? w : dw;
}

} // namespace decoder_parts

using namespace decoder_parts;

void TFFDecoder::setBitmapBitsPixel(int bits) {
    if (bits != 24 && bits != 32) throw std::invalid_argument(format("Invalid BitsPixel %d", bits));
    m_bitsPixel = bits;
}

// The held picture as it leaves the decoder: deinterlaced as Deinterlace asks.
const AVFrame* TFFDecoder::heldPicture() {
    const AVFrame* f = m_frame.get();
    if (!FrameDeinterlacer::wants(f, Deinterlace)) return f;
    // The frame before counts as a neighbour up to one and a half frame steps back.
    const AVStream* st = m_fmt->streams[m_videoIndex];
    const AVRational step = m_streamRate.num > 0 && m_streamRate.den > 0
                                ? AVRational{m_streamRate.den, m_streamRate.num}
                                : AVRational{1, 25};
    const int64_t maxGap = ff().av_rescale_q(3, AVRational{step.num, step.den * 2}, st->time_base);
    return m_deint.apply(f, Deinterlace, maxGap, DecodeThreads);
}

bool TFFDecoder::CopyToBitmap(Picture& bmp) {
    if (!FPicture.Ready || !m_frame || !m_frame->data[0]) {
        setError("picture not ready, please decode first");
        return false;
    }
    const AVFrame* f = heldPicture();
    const int bpp = m_bitsPixel / 8;
    const AVPixelFormat dstFmt = bpp == 4 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    const int w = f->width, h = f->height;
    AVRational sar = m_sar;
    if (sar.num <= 0) sar = f->sample_aspect_ratio;
    const int dw = squareWidth(w, h, sar), dh = h;

    // Without a display transform the conversion writes straight into bmp.
    const bool turn = m_transform != DisplayTransform::None;
    Picture& out = turn ? m_unturned : bmp;
    const bool alpha = bpp == 4 && formatHasAlpha(f->format) && !IsHdrFrame(f);
    auto finish = [&] {
        if (turn) ApplyDisplayTransform(m_unturned, bmp, m_transform);
        bmp.alpha = alpha;
    };

    if (IsHdrFrame(f)) {
        // PQ or HLG: tone-mapped to ordinary SDR the way players show it.
        out.reset(dw, dh, bpp);
        if (!ToneMapFrameToBgr(f, out)) {
            setError("Cannot tone-map the HDR picture");
            if (turn) finish();
            return false;
        }
        finish();
        return true;
    }

    if (f->format == dstFmt && dw == w) {
        out.reset(w, h, bpp);
        const size_t rowBytes = static_cast<size_t>(w) * bpp;
        for (int y = 0; y < h; ++y)
            std::memcpy(out.row(y), f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                        rowBytes);
        finish();
        return true;
    }

    const AVPixelFormat srcFmt = unJ(static_cast<AVPixelFormat>(f->format));
    const int cs = swsColorspace(f);
    const int range = fullRange(f) ? 1 : 0;
    const int key[6] = {w * 65536 + dw, h, srcFmt, dstFmt, cs, range};
    // The cached context is handed over: on a change of parameters it is freed and a new one
    // returned, and on failure it is freed and null returned.
    const SwsContext* previous = m_sws.get();
    SwsContext* ctx = ff().sws_getCachedContext(m_sws.release(), w, h, srcFmt, dw, dh, dstFmt,
                                                SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_sws.reset(ctx);
    if (!ctx) {
        std::fill(std::begin(m_swsKey), std::end(m_swsKey), -1);
        setError("Cannot initialize the toRGB conversion context");
        bmp.reset(SwapsSides(m_transform) ? dh : dw, SwapsSides(m_transform) ? dw : dh, bpp);
        return false;
    }
    if (ctx != previous || !std::equal(std::begin(key), std::end(key), std::begin(m_swsKey))) {
        const int* coef = ff().sws_getCoefficients(cs);
        ff().sws_setColorspaceDetails(ctx, coef, range, coef, 1, 0, 1 << 16, 1 << 16);
        std::copy(std::begin(key), std::end(key), std::begin(m_swsKey));
    }

    // Picture rows are aligned and padded for the scaler's vector stores.
    if (out.width() != dw || out.height() != dh || out.bytesPerPixel() != bpp)
        out.reset(dw, dh, bpp);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(out.stride()), 0, 0, 0};
    ff().sws_scale(ctx, f->data, f->linesize, 0, h, dst, dstStride);
    finish();
    return true;
}

bool TFFDecoder::ShareYccPicture(YccPicture& out) {
    if (!FPicture.Ready || !m_frame || !m_frame->data[0]) return false;
    const AVFrame* f = heldPicture();
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return false;
    if (m_transform != DisplayTransform::None || IsHdrFrame(f)) return false;
    AVRational sar = m_sar;
    if (sar.num <= 0) sar = f->sample_aspect_ratio;
    if (f->width <= 0 || f->height <= 0 || squareWidth(f->width, f->height, sar) != f->width)
        return false;
    const int* coefficients = ff().sws_getCoefficients(swsColorspace(f));
    if (!coefficients) return false;
    // A new reference to the same buffers: the decoder's next picture goes elsewhere.
    AVFrame* shared = ff().av_frame_clone(f);
    if (!shared) return false;
    out.owner = std::shared_ptr<const void>(shared, [](const void* p) {
        AVFrame* frame = static_cast<AVFrame*>(const_cast<void*>(p));
        ff().av_frame_free(&frame);
    });
    for (int i = 0; i < 3; ++i) {
        out.planes[i] = shared->data[i];
        out.strides[i] = shared->linesize[i];
    }
    out.width = shared->width;
    out.height = shared->height;
    std::copy(coefficients, coefficients + 4, out.colours.coefficients);
    out.colours.fullRange = fullRange(f);
    return true;
}

} // namespace kv
