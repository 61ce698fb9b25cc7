// Deinterlacing of the decoder's held picture. A picture whose two fields were taken at
// different moments shows combs wherever something moves; every picture that leaves the
// decoder (preview, job, capture) goes through here first, one picture out per frame.
//
// The picture is deinterlaced when it is asked for, not when it is decoded: pictures the
// caller never copies cost nothing, and progressive pictures never reach a filter. With the
// frame decoded just before it as its neighbour, bwdif uses both fields in time and space;
// without one (the first picture after a seek, or one whose predecessors were skipped) the
// spatial estdif fills the missing field from the kept one alone. A picture therefore
// never mixes in a frame from before a seek or from further away than one frame.
#pragma once

#include <cstdint>

#include "media/ff_ptr.h"

namespace kv {

// Which pictures are deinterlaced: Auto those the decoder flags interlaced, On every
// picture (for interlaced video stored without the flag), Off none.
enum class DeinterlaceMode { Auto, On, Off };

class FrameDeinterlacer {
public:
    FrameDeinterlacer() = default;
    FrameDeinterlacer(const FrameDeinterlacer&) = delete;
    FrameDeinterlacer& operator=(const FrameDeinterlacer&) = delete;

    // Whether frame is deinterlaced under mode.
    static bool wants(const AVFrame* frame, DeinterlaceMode mode);

    // A new picture is about to replace `outgoing` (may be empty): keeps a reference to
    // outgoing as the new picture's neighbour when it was deinterlaced under mode, and
    // forgets the last result.
    void replacing(const AVFrame* outgoing, DeinterlaceMode mode);

    // Forgets the neighbour and the last result (a seek, a new stream, a closed file).
    // The filters stay for the next picture of the same size.
    void reset();
    // As reset, and frees the filters.
    void release();

    // The held picture `cur` as it leaves the decoder: cur itself when mode leaves it
    // alone, else its deinterlaced version (kept until the next replacing() or reset()).
    // The neighbour counts when its time stamp lies at most maxGapTs (in cur's time base)
    // before cur's. threads: filter threads, 0 for one per core. When no filter can be made
    // the picture comes out as it is and the reason is logged.
    const AVFrame* apply(const AVFrame* cur, DeinterlaceMode mode, int64_t maxGapTs, int threads);

private:
    // buffer -> one filter -> buffersink, for pictures of one size and pixel format.
    struct Chain {
        GraphPtr graph;
        AVFilterContext* src = nullptr;
        AVFilterContext* sink = nullptr;
        int width = -1, height = -1, format = -1;
        int64_t nextPts = 0;
        bool matches(const AVFrame* f) const;
    };
    bool build(Chain& chain, const AVFrame* like, const char* filter, int threads);
    // Feeds `frame` (a new reference, changed as the caller set it) and collects every
    // picture that comes out into m_out. False on a filter error.
    bool push(Chain& chain, FramePtr frame);
    FramePtr refOf(const AVFrame* f, bool interlaced, bool topFirst) const;

    Chain m_temporal; // bwdif
    Chain m_spatial;  // estdif
    FramePtr m_prev;  // the picture decoded before the held one, when it counts
    FramePtr m_out;   // the last picture out of a filter
    bool m_done = false;
};

} // namespace kv
