// Owners for the FFmpeg objects the decoder and the transcoding engine allocate. Each
// frees its object with the library's own call through the loaded API table, so the
// libraries must still be loaded when an owner lets go (they stay loaded for the life of
// the process once loaded).
#pragma once

#include <memory>

#include "media/ff_loader.h"

namespace kv {

struct FFFrameFree {
    void operator()(AVFrame* f) const { ff().av_frame_free(&f); }
};
struct FFPacketFree {
    void operator()(AVPacket* p) const { ff().av_packet_free(&p); }
};
struct FFCodecFree {
    void operator()(AVCodecContext* c) const { ff().avcodec_free_context(&c); }
};
struct FFGraphFree {
    void operator()(AVFilterGraph* g) const { ff().avfilter_graph_free(&g); }
};
struct FFSwsFree {
    void operator()(SwsContext* s) const { ff().sws_freeContext(s); }
};
struct FFInOutFree {
    void operator()(AVFilterInOut* io) const { ff().avfilter_inout_free(&io); }
};
// A demuxer context: closed as an input once avformat_open_input has taken it, else
// freed as a bare context.
struct FFInputFree {
    void operator()(AVFormatContext* f) const {
        if (f->iformat)
            ff().avformat_close_input(&f);
        else
            ff().avformat_free_context(f);
    }
};
// An I/O context opened with avio_open2.
struct FFIOClose {
    void operator()(AVIOContext* io) const { ff().avio_closep(&io); }
};

using FramePtr = std::unique_ptr<AVFrame, FFFrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, FFPacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, FFCodecFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, FFGraphFree>;
using SwsPtr = std::unique_ptr<SwsContext, FFSwsFree>;
using InOutPtr = std::unique_ptr<AVFilterInOut, FFInOutFree>;
using InputPtr = std::unique_ptr<AVFormatContext, FFInputFree>;
using IOPtr = std::unique_ptr<AVIOContext, FFIOClose>;

} // namespace kv
