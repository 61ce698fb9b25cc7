#include "media/ff_deinterlace.h"

#include <string>

#include "media/log.h"

namespace kv {
namespace {

// One picture out per frame. bwdif keeps the field the frame shows first and rebuilds the
// other from both fields of the frame and its neighbours; frames flagged progressive pass
// through untouched, which is how the neighbours are fed without filtering them.
constexpr const char* kTemporal = "bwdif=mode=send_frame:parity=auto:deint=interlaced";
// Edge-slope tracing inside the one frame: no neighbours, no delay.
constexpr const char* kSpatial = "estdif=mode=frame:parity=auto:deint=all";

// Frames go in with pts 0, 1, 2 ... in this time base.
constexpr AVRational kCountBase{1, 1};

int64_t timeOf(const AVFrame* f) {
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

} // namespace

bool FrameDeinterlacer::wants(const AVFrame* frame, DeinterlaceMode mode) {
    if (!frame || !frame->data[0]) return false;
    switch (mode) {
    case DeinterlaceMode::Off:
        return false;
    case DeinterlaceMode::On:
        return true;
    case DeinterlaceMode::Auto:
        return frame->interlaced_frame != 0;
    }
    return false;
}

bool FrameDeinterlacer::Chain::matches(const AVFrame* f) const {
    return graph && width == f->width && height == f->height && format == f->format;
}

void FrameDeinterlacer::replacing(const AVFrame* outgoing, DeinterlaceMode mode) {
    m_out.reset();
    m_done = false;
    if (wants(outgoing, mode))
        m_prev.reset(ff().av_frame_clone(outgoing));
    else
        m_prev.reset();
}

void FrameDeinterlacer::reset() {
    m_prev.reset();
    m_out.reset();
    m_done = false;
}

void FrameDeinterlacer::release() {
    reset();
    m_temporal = Chain{};
    m_spatial = Chain{};
}

bool FrameDeinterlacer::build(Chain& chain, const AVFrame* like, const char* filter, int threads) {
    chain = Chain{};
    chain.graph.reset(ff().avfilter_graph_alloc());
    if (!chain.graph) return false;
    chain.graph->nb_threads = threads > 0 ? threads : 0;
    const AVRational sar =
        like->sample_aspect_ratio.num > 0 ? like->sample_aspect_ratio : AVRational{1, 1};
    const std::string args =
        "video_size=" + std::to_string(like->width) + "x" + std::to_string(like->height) +
        ":pix_fmt=" + std::to_string(like->format) +
        ":time_base=" + std::to_string(kCountBase.num) + "/" + std::to_string(kCountBase.den) +
        ":pixel_aspect=" + std::to_string(sar.num) + "/" + std::to_string(sar.den);
    if (ff().avfilter_graph_create_filter(&chain.src, ff().avfilter_get_by_name("buffer"), "in",
                                          args.c_str(), nullptr, chain.graph.get()) < 0 ||
        ff().avfilter_graph_create_filter(&chain.sink, ff().avfilter_get_by_name("buffersink"),
                                          "out", nullptr, nullptr, chain.graph.get()) < 0) {
        chain = Chain{};
        return false;
    }
    InOutPtr outputs(ff().avfilter_inout_alloc());
    InOutPtr inputs(ff().avfilter_inout_alloc());
    if (!outputs || !inputs) {
        chain = Chain{};
        return false;
    }
    outputs->name = ff().av_strdup("in");
    outputs->filter_ctx = chain.src;
    inputs->name = ff().av_strdup("out");
    inputs->filter_ctx = chain.sink;
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    int ret = ff().avfilter_graph_parse_ptr(chain.graph.get(), filter, &in, &out, nullptr);
    ff().avfilter_inout_free(&in);
    ff().avfilter_inout_free(&out);
    if (ret >= 0) ret = ff().avfilter_graph_config(chain.graph.get(), nullptr);
    if (ret < 0) {
        chain = Chain{};
        return false;
    }
    chain.width = like->width;
    chain.height = like->height;
    chain.format = like->format;
    return true;
}

FramePtr FrameDeinterlacer::refOf(const AVFrame* f, bool interlaced, bool topFirst) const {
    FramePtr ref(ff().av_frame_clone(f));
    if (ref) {
        ref->interlaced_frame = interlaced ? 1 : 0;
        ref->top_field_first = topFirst ? 1 : 0;
    }
    return ref;
}

bool FrameDeinterlacer::push(Chain& chain, FramePtr frame) {
    if (!frame) return false;
    frame->pts = chain.nextPts++;
    AVFrame* raw = frame.get();
    if (ff().av_buffersrc_add_frame_flags(chain.src, raw, 0) < 0) return false;
    for (;;) {
        FramePtr out(ff().av_frame_alloc());
        if (!out) return false;
        const int ret = ff().av_buffersink_get_frame(chain.sink, out.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return false;
        if (out->pts != AV_NOPTS_VALUE)
            out->pts = ff().av_rescale_q(out->pts, ff().av_buffersink_get_time_base(chain.sink),
                                         kCountBase);
        m_out = std::move(out);
    }
}

const AVFrame* FrameDeinterlacer::apply(const AVFrame* cur, DeinterlaceMode mode, int64_t maxGapTs,
                                        int threads) {
    if (!wants(cur, mode)) return cur;
    if (m_done) return m_out ? m_out.get() : cur;
    m_done = true;
    m_out.reset();

    // A frame stored without the flag is taken as top field first, the more common order.
    const bool topFirst = cur->interlaced_frame ? cur->top_field_first != 0 : true;
    const int64_t curTs = timeOf(cur), prevTs = m_prev ? timeOf(m_prev.get()) : AV_NOPTS_VALUE;
    const bool neighbour = m_prev && curTs != AV_NOPTS_VALUE && prevTs != AV_NOPTS_VALUE &&
                           curTs > prevTs && curTs - prevTs <= maxGapTs &&
                           m_prev->width == cur->width && m_prev->height == cur->height &&
                           m_prev->format == cur->format;

    Chain& chain = neighbour ? m_temporal : m_spatial;
    const char* filter = neighbour ? kTemporal : kSpatial;
    const bool made = !chain.matches(cur);
    bool ok = !made || build(chain, cur, filter, threads);
    int64_t wanted = -1;
    if (ok && neighbour) {
        // prev, cur, cur again: cur comes out once its successor is in, rebuilt from its own
        // fields and the previous frame's. bwdif fills the first frame it filters from its
        // own fields only; in a new chain that is prev (its picture is dropped), so cur gets
        // the same treatment whatever came before.
        ok = push(chain, refOf(m_prev.get(), made, topFirst));
        wanted = chain.nextPts;
        ok = ok && push(chain, refOf(cur, true, topFirst)) &&
             push(chain, refOf(cur, false, topFirst));
    } else if (ok) {
        wanted = chain.nextPts;
        ok = push(chain, refOf(cur, true, topFirst));
    }
    if (ok && !(m_out && m_out->pts == wanted)) {
        // The filter holds the picture back: end the stream to get it (the chain is made
        // anew for the next picture).
        ok = ff().av_buffersrc_add_frame_flags(chain.src, nullptr, 0) >= 0;
        for (; ok;) {
            FramePtr out(ff().av_frame_alloc());
            if (!out || ff().av_buffersink_get_frame(chain.sink, out.get()) < 0) break;
            if (out->pts != AV_NOPTS_VALUE)
                out->pts = ff().av_rescale_q(out->pts, ff().av_buffersink_get_time_base(chain.sink),
                                             kCountBase);
            m_out = std::move(out);
        }
        chain = Chain{};
    }
    if (!ok || !m_out || m_out->pts != wanted) {
        log::warning(std::string("cannot deinterlace the picture with ") + filter +
                     "; it is shown as decoded");
        chain = Chain{};
        m_out.reset();
        return cur;
    }
    // The rest of the frame's description (time stamps, colours) as decoded.
    m_out->best_effort_timestamp = cur->best_effort_timestamp;
    m_out->interlaced_frame = 0;
    return m_out.get();
}

} // namespace kv
