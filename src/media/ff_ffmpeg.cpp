// TFFmpeg, one conversion of the transcoding engine: input, output, and the conversion
// loop.
#include "media/ff_ffmpeg.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/temp_file.h"
#include "media/ff_colour.h"
#include "media/ff_display_filters.h"
#include "media/ff_filter_policy.h"
#include "media/ff_ptr.h"
#include "media/log.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Stages hand times to each other in microseconds; stream, filter and encoder time bases are
// converted at the borders.
constexpr AVRational kMicros{1, 1000000};

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

// FFmpeg calls signal failure with a negative value, so zero and positive results pass. The
// exception ends up as m_lastError in SetOutput or as m_exceptionMsg in Run.
void check(int ret, const std::string& what) {
    if (ret < 0) fail(what + ": " + ErrorText(ret));
}

// Nested opens from a muxer (segment lists, numbered pictures, tee outputs) are refused:
// the engine writes the one file it opened itself.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**) {
    log::warning(std::string("refused to open '") + (url ? url : "") + "' from a muxer");
    return AVERROR(EPERM);
}

// The libswscale format of a hook bitmap of the given depth, and its bytes per pixel.
AVPixelFormat hookFormat(int bits, int& bytesPerPixel) {
    switch (bits) {
    case 32:
        bytesPerPixel = 4;
        return AV_PIX_FMT_BGR0;
    case 24:
        bytesPerPixel = 3;
        return AV_PIX_FMT_BGR24;
    case 16:
        bytesPerPixel = 2;
        return AV_PIX_FMT_RGB565LE;
    case 15:
        // 15 bits (5 for each colour) still occupy two bytes per pixel.
        bytesPerPixel = 2;
        return AV_PIX_FMT_RGB555LE;
    default:
        // SetOutput admits only 8, 15, 16, 24 and 32, so this branch stands for 8 bits.
        bytesPerPixel = 1;
        return AV_PIX_FMT_RGB8;
    }
}

// A fresh, unused file name beside target, created empty so no one else takes it; the
// caller removes it.
std::string makeTempFile(const std::string& target) {
    TempFile temp;
    if (const int error = temp.create(target)) fail(target + ": " + ErrorText(AVERROR(error)));
    temp.close();
    const std::string path = temp.path();
    temp.release();
    return path;
}

} // namespace

// The state of one run: codecs, the filter graph, converters and counters.
struct TFFmpeg::Runtime {
    TaskHost* host = nullptr;
    int32_t taskIndex = 0;
    int intervalMs = 500;
    CodecPtr dec;
    CodecPtr enc;
    GraphPtr graph;
    // src and sink belong to graph, as displaySrc and displaySink belong to display. They stay
    // null until the graph is built, which convert() uses to tell whether there is anything to
    // flush.
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    // The display graph (upright, square pixels, SDR) between the decoder and the input
    // hook; null when the pictures need none of it.
    GraphPtr display;
    AVFilterContext* displaySrc = nullptr;
    AVFilterContext* displaySink = nullptr;
    // Needed because a null display can mean either "not looked at yet" or "looked at and not
    // needed".
    bool displayChecked = false;
    AVStream* ost = nullptr;
    // One tick is one output frame: the inverse of the output rate, set in openEncoder.
    AVRational encTb{1, 25};
    bool headerWritten = false;
    bool copy = false;
    bool inputDone = false;  // input -t/-to reached
    bool outputDone = false; // the output's limit reached
    int64_t offsetUs = 0;    // subtracted from input times: the file's start (+ -ss)
    // Starts at the lowest value so that the first frame's time is taken as it is.
    int64_t lastEncPts = INT64_MIN;
    int64_t lastOutUs = 0;
    int32_t decoded = 0;
    int32_t encoded = 0;
    int64_t bytes = 0;
    float quality = 0;
    // Microseconds; -1 while the length is unknown.
    int64_t totalUs = -1;
    Clock::time_point started;
    Clock::time_point lastReport;
    // Hook bitmap conversion (TFormatConverter).
    SwsPtr toBitmap;
    SwsPtr fromBitmap;
    Picture bitmap;
    // Copies of the task's hook settings. hook() clears them to end a hook for this run without
    // changing the task.
    bool inputHook = false;
    bool outputHook = false;
};

TFFmpeg::TFFmpeg() = default;

TFFmpeg::~TFFmpeg() {
    discardOutput();
}

// Closes and deletes whatever SetOutput created and has not been moved into place. It can be
// called repeatedly, and after a successful rename it leaves the finished file alone because
// m_tempPath is then empty.
void TFFmpeg::discardOutput() {
    if (m_oc) {
        // avformat_free_context does not close the file, so this comes first. It also has to
        // precede the removal below, since some platforms refuse to delete an open file.
        if (m_oc->pb) ff().avio_closep(&m_oc->pb);
        ff().avformat_free_context(m_oc);
        m_oc = nullptr;
    }
    if (!m_tempPath.empty()) {
        std::error_code ec;
        fs::remove(m_tempPath, ec);
        m_tempPath.clear();
    }
}

// Parses the options, then opens the file and picks its first video stream. Any message in errors
// fails the call, even when the parser itself returned true; several messages are joined with line
// breaks into m_lastError.
bool TFFmpeg::OpenInput(const std::string& fileName, TInputOptions& options, bool haltOnInvalid) {
    if (options.FileName.empty()) options.FileName = fileName;
    std::vector<std::string> errors;
    // Starts from defaults so that nothing from an earlier call survives.
    m_in = {};
    if (!options.Presets.empty()) errors.push_back("Presets are not supported");
    if (!ParseInputOptions(options.Options, m_in, errors, haltOnInvalid) || !errors.empty()) {
        m_lastError = errors.empty() ? "Invalid input options" : errors.front();
        for (size_t i = 1; i < errors.size(); ++i)
            m_lastError += "\r\n" + errors[i];
        return false;
    }
    if (!m_input.LoadFile(options.FileName, m_in.format)) {
        m_lastError = m_input.LastErrMsg();
        return false;
    }
    // Reads of a local file do not block; the open's time limit must not end a long run.
    m_input.ReadTimeout = INT32_MAX;
    m_videoStream = m_input.FirstVideoStreamIndex();
    return true;
}

// Checks the options, chooses container and encoder, and opens a temporary file beside the target.
// No header is written yet, as the picture size and format are known only once a frame has left
// the filters. Every failure is thrown to the handler at the end, which keeps the text and removes
// the half-built output.
bool TFFmpeg::SetOutput(const std::string& fileName, TOutputOptions& options, bool haltOnInvalid) {
    discardOutput();
    if (options.FileName.empty()) options.FileName = fileName;
    try {
        std::vector<std::string> errors;
        m_out = {};
        if (!options.Presets.empty()) errors.push_back("Presets are not supported");
        if (!ParseOutputOptions(options.Options, m_out, errors, haltOnInvalid) || !errors.empty()) {
            std::string text = errors.empty() ? "Invalid output options" : errors.front();
            for (size_t i = 1; i < errors.size(); ++i)
                text += "\r\n" + errors[i];
            fail(text);
        }
        switch (options.VideoHookBitsPixel) {
        case 8:
        case 15:
        case 16:
        case 24:
        case 32:
            break;
        default:
            fail("Invalid BitsPixel " + std::to_string(options.VideoHookBitsPixel));
        }
        m_hookBits = options.VideoHookBitsPixel;
        m_inputHook = options.VideoInputHook;
        m_outputHook = options.VideoOutputHook;
        if (options.AudioInputHook || options.AudioOutputHook || options.FrameInputHook ||
            options.FrameOutputHook || options.Join)
            log::warning("audio hooks, frame hooks and Join are not carried out");

        const bool copy = m_out.videoCodec == "copy";
        if (copy && (m_inputHook || m_outputHook))
            fail("-vcodec copy and VideoHook are incompatible (frames are not decoded)");
        // m_videoStream is set by OpenInput, so the input has to be opened before the output.
        if (m_out.noVideo || m_videoStream < 0) fail("Output file #0 does not contain any stream");

        std::error_code ec;
        fs::path abs = fs::absolute(fs::path(options.FileName), ec);
        // An absolute path keeps the final rename on the same target even if the working directory
        // changes during the run.
        m_target = ec ? options.FileName : abs.lexically_normal().string();

        const char* formatName = m_out.format.empty() ? nullptr : m_out.format.c_str();
        // Without an explicit format the container is guessed from the target's name, not from
        // that of the temporary file.
        int ret = ff().avformat_alloc_output_context2(&m_oc, nullptr, formatName, m_target.c_str());
        if (ret < 0 || !m_oc) {
            m_oc = nullptr;
            fail("Unable to find a suitable output format for '" + options.FileName + "'");
        }
        m_oc->io_open = &refuseNestedOpen;

        if (copy) {
            // convert() reads a null encoder as stream copy.
            m_encoder = nullptr;
        } else if (!m_out.videoCodec.empty()) {
            m_encoder = ff().avcodec_find_encoder_by_name(m_out.videoCodec.c_str());
        } else {
            // With no codec named, the container's default video codec decides.
            m_encoder = ff().avcodec_find_encoder(m_oc->oformat->video_codec);
            if (!m_encoder) fail("No default video encoder for '" + options.FileName + "'");
        }
        if (m_out.filters.size()) CheckUserFilters(m_out.filters);

        // Formats flagged AVFMT_NOFILE do no I/O through pb, so they get neither a temporary file
        // nor a rename at the end.
        if (!(m_oc->oformat->flags & AVFMT_NOFILE)) {
            m_tempPath = makeTempFile(m_target);
            AVDictionary* opts = nullptr;
            // The "file:" prefix keeps a colon in the path from being read as a protocol name, and
            // the whitelist limits the open to local files.
            ff().av_dict_set(&opts, "protocol_whitelist", "file", 0);
            ret = ff().avio_open2(&m_oc->pb, ("file:" + m_tempPath).c_str(), AVIO_FLAG_WRITE,
                                  nullptr, &opts);
            ff().av_dict_free(&opts);
            if (ret < 0) fail(options.FileName + ": " + ErrorText(ret));
        }
        return true;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        discardOutput();
        return false;
    }
}

// Runs the conversion on the calling thread. No std::exception leaves it: errors are stored in
// m_exception and m_exceptionMsg. close() runs whether convert() succeeded, failed or was stopped,
// because it releases the output and sends the last report.
void TFFmpeg::Run(TaskHost& host, int32_t taskIndex, int progressIntervalMs) {
    m_finished = false;
    m_exception = false;
    m_exceptionMsg.clear();
    Runtime rt;
    rt.host = &host;
    rt.taskIndex = taskIndex;
    rt.intervalMs = progressIntervalMs;
    rt.started = rt.lastReport = Clock::now();
    try {
        if (!HasOutput()) fail("At least one output file must be specified");
        if (!HasInput()) fail("At least one input file must be specified");
        convert(host, rt);
    } catch (const std::exception& e) {
        m_exception = true;
        m_exceptionMsg = e.what();
        log::error(m_exceptionMsg);
    }
    try {
        close(host, rt);
    } catch (const std::exception& e) {
        // The first error is the one kept; a later one from closing is often just its consequence
        // and is only logged.
        if (!m_exception) {
            m_exception = true;
            m_exceptionMsg = e.what();
        }
        log::error(e.what());
    }
    // Tells "ran to its end" from "was stopped". A run that failed without a stop request also
    // counts as finished, so m_exception must be looked at too.
    m_finished = !m_stop;
}

// Drives the run: packets are read, then either copied straight to the muxer or decoded and passed
// through onDecoded, the optional display graph, onDisplayed, the filter graph, onFiltered and
// encode. Each step pulls out all that is ready before the next packet is read. The encoder itself
// is flushed later, in close().
void TFFmpeg::convert(TaskHost& host, Runtime& rt) {
    AVFormatContext* ic = m_input.FormatContext();
    AVStream* ist = ic->streams[m_videoStream];
    // Lets the demuxer drop packets of other streams early. The loop below still checks the stream
    // index.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard =
            static_cast<int>(i) == m_videoStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    rt.copy = m_encoder == nullptr;
    rt.inputHook = m_inputHook;
    rt.outputHook = m_outputHook;

    const int64_t fileStart = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    rt.offsetUs = fileStart;
    if (m_in.startUs > 0) {
        // The seek may land at or before ts but not after it. With a file start of 1400000 and a
        // start option of 10000000, ts is 11400000, which is also the final offsetUs, so that
        // instant becomes output time 0.
        const int64_t ts = fileStart + m_in.startUs;
        const int ret = ff().avformat_seek_file(ic, -1, INT64_MIN, ts, ts, 0);
        // A failed seek does not end the run: reading goes on from the current position, and when
        // decoding, onDecoded drops what lies before the start.
        if (ret < 0) log::warning("could not seek to position " + std::to_string(ts));
        m_input.ForgetHeldPacket();
        rt.offsetUs += m_in.startUs;
    }

    // The expected output duration: the output's limit, else what the input gives.
    rt.totalUs = m_out.limitUs();
    // Used only for progress. A 60 s input started at 10 s gives 50 s, and an input duration of 20
    // s lowers that to 20 s. The total stays -1 if the container gives no duration.
    if (rt.totalUs < 0 && ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
        int64_t d = ic->duration - std::max<int64_t>(m_in.startUs, 0);
        if (m_in.durationUs >= 0) d = std::min(d, m_in.durationUs);
        rt.totalUs = std::max<int64_t>(d, 0);
    }

    if (rt.copy) {
        rt.ost = ff().avformat_new_stream(m_oc, nullptr);
        if (!rt.ost) fail("Could not create the output stream");
        check(ff().avcodec_parameters_copy(rt.ost->codecpar, ist->codecpar), "Stream copy");
        // The input container's codec tag may not be valid in the output container; 0 lets the
        // muxer choose its own.
        rt.ost->codecpar->codec_tag = 0;
        rt.ost->time_base = ist->time_base;
        // Copying can write the header now because the stream parameters are already known. When
        // encoding, openEncoder does it at the first filtered frame.
        check(ff().avformat_write_header(m_oc, nullptr), "Could not write header");
        rt.headerWritten = true;
    } else {
        const AVCodec* codec = ff().avcodec_find_decoder(ist->codecpar->codec_id);
        if (!codec) fail("Decoder not found for the video stream");
        rt.dec.reset(ff().avcodec_alloc_context3(codec));
        if (!rt.dec) fail("Could not allocate the decoder");
        check(ff().avcodec_parameters_to_context(rt.dec.get(), ist->codecpar), "Decoder");
        rt.dec->pkt_timebase = ist->time_base;
        rt.dec->thread_count = 0; // FFmpeg's own threads, one per core
        check(ff().avcodec_open2(rt.dec.get(), codec, nullptr),
              "Error while opening decoder for input stream #0:" + std::to_string(m_videoStream));
    }

    PacketPtr pkt(ff().av_packet_alloc());
    FramePtr frame(ff().av_frame_alloc());
    if (!pkt || !frame) fail("Out of memory");
    bool readEof = false;
    // m_stop is looked at once per packet, so a stop request takes effect after the current
    // packet's frames have gone through.
    while (!m_stop) {
        if (rt.outputDone || rt.inputDone) {
            log::info("No more output streams to write to, finishing.");
            break;
        }
        const int ret = m_input.ReadPacket(pkt.get());
        if (ret == AVERROR(EAGAIN)) continue;
        if (ret < 0) {
            if (ret != AVERROR_EOF) log::warning("error reading the input: " + ErrorText(ret));
            // A read error is treated like the end of the file: it is logged, and what was read so
            // far is still flushed and written.
            readEof = true;
            break;
        }
        if (pkt->stream_index != m_videoStream) {
            ff().av_packet_unref(pkt.get());
            continue;
        }
        if (rt.copy) {
            copyPacket(rt, pkt.get());
        } else {
            const int sent = ff().avcodec_send_packet(rt.dec.get(), pkt.get());
            ff().av_packet_unref(pkt.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                log::warning("Error while decoding stream: " + ErrorText(sent));
            // One packet can yield no frame or several. The limits are checked before each frame
            // so that none is decoded needlessly after one is reached.
            while (!rt.outputDone && !rt.inputDone &&
                   ff().avcodec_receive_frame(rt.dec.get(), frame.get()) >= 0)
                onDecoded(host, rt, frame.get());
        }
        report(host, rt, false);
    }
    // At the end of the input the decoder's and filters' buffered frames still go out.
    if (readEof && !m_stop && !rt.copy) {
        // A null packet switches the decoder to draining. The order of the three flushes matters:
        // decoder, display graph, filter graph. Each one still feeds the next, and a graph that
        // has been told of the end accepts no further frames.
        ff().avcodec_send_packet(rt.dec.get(), nullptr);
        while (!rt.outputDone && !rt.inputDone &&
               ff().avcodec_receive_frame(rt.dec.get(), frame.get()) >= 0)
            onDecoded(host, rt, frame.get());
    }
    if (!m_stop && rt.displaySrc && !rt.outputDone) {
        check(ff().av_buffersrc_add_frame_flags(rt.displaySrc, nullptr, 0),
              "Error while filtering");
        drainDisplay(host, rt);
    }
    // rt.src is null if no frame ever reached the filter graph, and then there is nothing to
    // flush. This flush also runs after the input limit was reached, as the filters may still hold
    // earlier frames.
    if (!m_stop && rt.src && !rt.outputDone) {
        check(ff().av_buffersrc_add_frame_flags(rt.src, nullptr, 0), "Error while filtering");
        drainFilter(host, rt);
    }
}

// Turns a decoded frame's time into microseconds from the start point and drops what lies outside
// the input range. The frame is left empty on every path that returns, ready for the next receive
// call. Frames with no usable time are dropped as well.
void TFFmpeg::onDecoded(TaskHost& host, Runtime& rt, AVFrame* frame) {
    // Counts frames dropped below too, so the number an input hook sees includes those decoded
    // only to reach the seek point.
    ++rt.decoded;
    AVStream* ist = m_input.FormatContext()->streams[m_videoStream];
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    if (pts == AV_NOPTS_VALUE) {
        ff().av_frame_unref(frame);
        return;
    }
    const int64_t tUs = ff().av_rescale_q(pts, ist->time_base, kMicros) - rt.offsetUs;
    // Frames before the seek point are decoded only to reach it.
    if (tUs < 0) {
        ff().av_frame_unref(frame);
        return;
    }
    // A duration wins over a stop position. The stop position counts from the file's start, so
    // stopping at 30 s after starting at 10 s leaves 20 s. The limit itself is excluded: a frame
    // at exactly 20000000 ends the input.
    const int64_t inLimit =
        m_in.durationUs >= 0
            ? m_in.durationUs
            : (m_in.stopUs >= 0 ? m_in.stopUs - std::max<int64_t>(m_in.startUs, 0) : -1);
    if (inLimit >= 0 && tUs >= inLimit) {
        rt.inputDone = true;
        ff().av_frame_unref(frame);
        return;
    }
    frame->pts = tUs;
    if (!rt.displayChecked) {
        // Decided once, from the first frame that is kept.
        buildDisplayGraph(rt, frame);
        rt.displayChecked = true;
    }
    if (!rt.display) {
        onDisplayed(host, rt, frame);
        return;
    }
    const int ret = ff().av_buffersrc_add_frame_flags(rt.displaySrc, frame, 0);
    // On success the graph has already taken the frame's reference and this does nothing; on
    // failure it releases the frame before the error is thrown. onDisplayed does the same.
    ff().av_frame_unref(frame);
    if (ret < 0) fail("Error while filtering: " + ErrorText(ret));
    drainDisplay(host, rt);
}

// A picture as it is shown (pts in microseconds): the input hook, then the filter graph.
void TFFmpeg::onDisplayed(TaskHost& host, Runtime& rt, AVFrame* frame) {
    // The hook comes before buildGraph, so the graph is built from, and fed with, the picture as
    // the hook left it.
    if (rt.inputHook) hook(host, rt, HookKind::VideoInput, frame, rt.decoded, frame->pts);
    if (!rt.graph) buildGraph(rt, frame);
    const int ret = ff().av_buffersrc_add_frame_flags(rt.src, frame, 0);
    ff().av_frame_unref(frame);
    if (ret < 0) fail("Error while filtering: " + ErrorText(ret));
    drainFilter(host, rt);
}

// Takes every frame the display graph has ready and passes it on. EAGAIN means the graph wants
// more input and EOF that it has been flushed; both end the loop normally.
void TFFmpeg::drainDisplay(TaskHost& host, Runtime& rt) {
    FramePtr shown(ff().av_frame_alloc());
    if (!shown) fail("Out of memory");
    const AVRational tb = ff().av_buffersink_get_time_base(rt.displaySink);
    for (;;) {
        const int ret = ff().av_buffersink_get_frame(rt.displaySink, shown.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) fail("Error while filtering: " + ErrorText(ret));
        // After the output's limit the remaining frames are still taken out, but thrown away.
        if (!rt.outputDone) {
            // The graph may have changed the time base, while onDisplayed and the graph behind it
            // expect microseconds.
            shown->pts = ff().av_rescale_q(shown->pts, tb, kMicros);
            onDisplayed(host, rt, shown.get());
        }
        ff().av_frame_unref(shown.get());
    }
}

// Builds the graph that makes pictures upright, square and SDR, or leaves rt.display null when
// DisplayFilters returns an empty description.
void TFFmpeg::buildDisplayGraph(Runtime& rt, const AVFrame* frame) {
    AVStream* ist = m_input.FormatContext()->streams[m_videoStream];
    // The container's aspect ratio wins over the codec's, as players read it.
    AVRational sar = ist->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = frame->sample_aspect_ratio;
    // An unknown or unusable aspect ratio is taken as square pixels, which also keeps a zero
    // denominator out of the filter arguments.
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    const auto* matrix = reinterpret_cast<const int32_t*>(
        ff().av_stream_get_side_data(ist, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    const std::string desc = DisplayFilters(frame, sar, matrix);
    if (desc.empty()) return;
    log::info("display filters: " + desc);

    rt.display.reset(ff().avfilter_graph_alloc());
    if (!rt.display) fail("Out of memory");
    // 0 lets FFmpeg choose the number of threads.
    rt.display->nb_threads = 0;
    char args[256];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                  frame->width, frame->height, frame->format, sar.num, sar.den);
    check(ff().avfilter_graph_create_filter(&rt.displaySrc, ff().avfilter_get_by_name("buffer"),
                                            "in", args, nullptr, rt.display.get()),
          "Cannot create the buffer source");
    check(ff().avfilter_graph_create_filter(&rt.displaySink,
                                            ff().avfilter_get_by_name("buffersink"), "out", nullptr,
                                            nullptr, rt.display.get()),
          "Cannot create the buffer sink");
    parseInto(rt.display.get(), rt.displaySrc, rt.displaySink, desc);
}

// Builds the main filter graph from the first frame that arrives, whose size and pixel format go
// into the source's arguments. It runs once per run, and openEncoder later reads the frame rate
// from its sink.
void TFFmpeg::buildGraph(Runtime& rt, const AVFrame* frame) {
    AVStream* ist = m_input.FormatContext()->streams[m_videoStream];
    rt.graph.reset(ff().avfilter_graph_alloc());
    if (!rt.graph) fail("Out of memory");
    rt.graph->nb_threads = 0;

    const AVRational sar =
        frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : AVRational{1, 1};
    char args[256];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                  frame->width, frame->height, frame->format, sar.num, sar.den);
    std::string srcArgs = args;
    // The average rate is preferred, with r_frame_rate as fallback. It is passed on so that the
    // sink can report a rate when the output options set none.
    const AVRational rate = ist->avg_frame_rate.num > 0 ? ist->avg_frame_rate : ist->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        srcArgs += ":frame_rate=" + std::to_string(rate.num) + "/" + std::to_string(rate.den);
    check(ff().avfilter_graph_create_filter(&rt.src, ff().avfilter_get_by_name("buffer"), "in",
                                            srcArgs.c_str(), nullptr, rt.graph.get()),
          "Cannot create the buffer source");
    check(ff().avfilter_graph_create_filter(&rt.sink, ff().avfilter_get_by_name("buffersink"),
                                            "out", nullptr, nullptr, rt.graph.get()),
          "Cannot create the buffer sink");

    // User filters, then the frame rate (before scaling, so dropped frames cost nothing),
    // the size and the pixel formats the encoder takes.
    std::string desc = m_out.filters;
    auto add = [&desc](const std::string& f) {
        if (!desc.empty()) desc += ',';
        desc += f;
    };
    if (m_out.rateNum > 0)
        // Output frame k is the input frame shown at time k / rate.
        add("fps=fps=" + std::to_string(m_out.rateNum) + "/" + std::to_string(m_out.rateDen) +
            ":round=up");
    if (m_out.width > 0 && m_out.height > 0)
        // The size asked for is the size the pictures are shown at: square pixels.
        add("scale=" + std::to_string(m_out.width) + ":" + std::to_string(m_out.height) +
            ":flags=bicubic,setsar=1");
    std::string formats;
    // A pixel format from the options stands alone. Otherwise the encoder's whole list is offered,
    // joined with '|', and the graph picks one and converts if needed.
    if (m_out.pixelFormat >= 0) {
        formats = ff().av_get_pix_fmt_name(static_cast<AVPixelFormat>(m_out.pixelFormat));
    } else if (m_encoder && m_encoder->pix_fmts) {
        for (const AVPixelFormat* p = m_encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
            if (!formats.empty()) formats += '|';
            formats += ff().av_get_pix_fmt_name(*p);
        }
    }
    if (!formats.empty()) add("format=pix_fmts=" + formats);
    // "null" is FFmpeg's pass-through filter; source and sink need something between them in the
    // description.
    if (desc.empty()) desc = "null";
    parseInto(rt.graph.get(), rt.src, rt.sink, desc);
}

// Links src, the filters of desc and sink in graph, and configures the graph.
void TFFmpeg::parseInto(AVFilterGraph* graph, AVFilterContext* src, AVFilterContext* sink,
                        const std::string& desc) {
    InOutPtr outputs(ff().avfilter_inout_alloc());
    InOutPtr inputs(ff().avfilter_inout_alloc());
    if (!outputs || !inputs) fail("Out of memory");
    // The names are seen from the description's side: the source's output feeds its open end "in",
    // and its open end "out" feeds the sink.
    outputs->name = ff().av_strdup("in");
    outputs->filter_ctx = src;
    inputs->name = ff().av_strdup("out");
    inputs->filter_ctx = sink;
    // The parser takes over both lists and may replace or free them, so the smart pointers have to
    // let go first. What it leaves is freed before check() can throw.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int ret = ff().avfilter_graph_parse_ptr(graph, desc.c_str(), &in, &out, nullptr);
    ff().avfilter_inout_free(&in);
    ff().avfilter_inout_free(&out);
    check(ret, "Error initializing filters '" + desc + "'");
    check(ff().avfilter_graph_config(graph, nullptr), "Error configuring filters");
}

// Empties the filter graph after every frame put in. Filters such as fps may give none, one or
// several frames for each input frame.
void TFFmpeg::drainFilter(TaskHost& host, Runtime& rt) {
    FramePtr filtered(ff().av_frame_alloc());
    if (!filtered) fail("Out of memory");
    for (;;) {
        const int ret = ff().av_buffersink_get_frame(rt.sink, filtered.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) fail("Error while filtering: " + ErrorText(ret));
        if (!rt.outputDone) onFiltered(host, rt, filtered.get());
        ff().av_frame_unref(filtered.get());
    }
}

// Applies the output's start, duration and frame limits, then numbers the frame in encoder ticks
// and encodes it.
void TFFmpeg::onFiltered(TaskHost& host, Runtime& rt, AVFrame* frame) {
    int64_t tUs = ff().av_rescale_q(frame->pts, ff().av_buffersink_get_time_base(rt.sink), kMicros);
    if (m_out.startUs > 0) {
        // With an output start of 2000000, a frame at 1960000 is skipped and one at 2040000 goes
        // on as 40000. The duration limit below is measured from that new zero.
        if (tUs < m_out.startUs) return;
        tUs -= m_out.startUs;
    }
    const int64_t limit = m_out.limitUs();
    if ((limit >= 0 && tUs >= limit) || (m_out.maxFrames >= 0 && rt.encoded >= m_out.maxFrames)) {
        rt.outputDone = true;
        return;
    }
    // Opened here because only a filtered frame shows the final size, pixel format and aspect
    // ratio. If no frame gets this far, no header is written and close() puts no file in place.
    if (!rt.enc) openEncoder(rt, frame);
    if (rt.outputHook) hook(host, rt, HookKind::VideoOutput, frame, rt.encoded + 1, tUs);
    // At 25 frames per second 40000 becomes tick 1. If two frames round to the same tick, the
    // second moves to the next one, since encoders need strictly rising times.
    int64_t pts = ff().av_rescale_q(tUs, kMicros, rt.encTb);
    if (pts <= rt.lastEncPts) pts = rt.lastEncPts + 1;
    rt.lastEncPts = pts;
    frame->pts = pts;
    // Clears the picture type left by the decoder, so the encoder makes its own choice of key
    // frames.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    rt.lastOutUs = tUs;
    encode(rt, frame);
    ++rt.encoded;
    // Set right after the last wanted frame, so the loop ends without waiting for another one.
    if (m_out.maxFrames >= 0 && rt.encoded >= m_out.maxFrames) rt.outputDone = true;
}

// Opens the encoder from the first filtered frame, creates the output stream and writes the
// header. The steps depend on each other: the stream's parameters can be copied only from an
// opened encoder, and the header needs the stream.
void TFFmpeg::openEncoder(Runtime& rt, const AVFrame* frame) {
    rt.enc.reset(ff().avcodec_alloc_context3(m_encoder));
    if (!rt.enc) fail("Out of memory");
    AVCodecContext* c = rt.enc.get();
    AVRational rate{m_out.rateNum, m_out.rateDen};
    if (rate.num <= 0) {
        // With no rate in the options the filter graph's rate is used, and 25 if that is unknown
        // too.
        rate = ff().av_buffersink_get_frame_rate(rt.sink);
        if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
    }
    // A rate of 30000/1001 gives a tick of 1001/30000 s.
    rt.encTb = av_inv_q(rate);
    c->width = frame->width;
    c->height = frame->height;
    c->pix_fmt = static_cast<AVPixelFormat>(frame->format);
    c->sample_aspect_ratio = frame->sample_aspect_ratio;
    c->time_base = rt.encTb;
    c->framerate = rate;
    c->thread_count = 0;
    if (m_out.bitRate > 0) c->bit_rate = m_out.bitRate;
    if (m_out.quality >= 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // FFmpeg keeps quality in lambda units, 118 per step, so quality 2 becomes 236. report()
        // divides by the same factor.
        c->global_quality = static_cast<int>(FF_QP2LAMBDA * m_out.quality);
    }
    // Such containers keep the codec's headers in the file header. The flag must be set before
    // avcodec_open2, which prepares them.
    if (m_oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(ff().avcodec_open2(c, m_encoder, nullptr),
          std::string("Error while opening encoder for output stream #0:0 (") + m_encoder->name +
              ")");
    rt.ost = ff().avformat_new_stream(m_oc, nullptr);
    if (!rt.ost) fail("Could not create the output stream");
    check(ff().avcodec_parameters_from_context(rt.ost->codecpar, c), "Encoder parameters");
    // Only a wish: avformat_write_header may choose another time base, which is why encode()
    // rescales each packet.
    rt.ost->time_base = c->time_base;
    rt.ost->avg_frame_rate = rate;
    check(ff().avformat_write_header(m_oc, nullptr), "Could not write header for output file #0");
    rt.headerWritten = true;
}

// Sends one frame and writes every packet the encoder has ready, which may be none while it
// buffers. A null frame, sent by close(), makes it give out all that is left until EOF.
void TFFmpeg::encode(Runtime& rt, AVFrame* frame) {
    check(ff().avcodec_send_frame(rt.enc.get(), frame), "Error while encoding a video frame");
    PacketPtr pkt(ff().av_packet_alloc());
    if (!pkt) fail("Out of memory");
    for (;;) {
        const int ret = ff().avcodec_receive_packet(rt.enc.get(), pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        check(ret, "Error while encoding a video frame");
        // One tick is one frame in encTb, so a missing duration becomes 1 before rescaling.
        if (pkt->duration <= 0) pkt->duration = 1;
        pkt->stream_index = rt.ost->index;
        ff().av_packet_rescale_ts(pkt.get(), rt.encTb, rt.ost->time_base);
        // Read before the write, because av_interleaved_write_frame takes over the packet's data
        // and leaves it blank.
        rt.bytes += pkt->size;
        check(ff().av_interleaved_write_frame(m_oc, pkt.get()), "Error writing a packet");
    }
}

// Writes a packet without decoding it, shifted so that the start point becomes 0. Packets between
// the seek's landing point and the start are kept, with negative times, as later pictures may
// depend on them.
void TFFmpeg::copyPacket(Runtime& rt, AVPacket* pkt) {
    AVStream* ist = m_input.FormatContext()->streams[m_videoStream];
    // The presentation time is preferred for the limit test. A packet with neither time is written
    // without the test.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
        const int64_t tUs = ff().av_rescale_q(ts, ist->time_base, kMicros) - rt.offsetUs;
        const int64_t limit = m_out.limitUs();
        if (limit >= 0 && tUs >= limit) {
            rt.outputDone = true;
            ff().av_packet_unref(pkt);
            return;
        }
        // Packets arrive in decoding order, so their presentation times can step back; the maximum
        // keeps progress from doing so.
        rt.lastOutUs = std::max<int64_t>(rt.lastOutUs, tUs);
    }
    // In a 1/90000 time base an offset of 1400000 is 126000 ticks, so a pts of 129600 becomes
    // 3600, which is 40 ms.
    const int64_t offset = ff().av_rescale_q(rt.offsetUs, kMicros, ist->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= offset;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= offset;
    pkt->stream_index = rt.ost->index;
    ff().av_packet_rescale_ts(pkt, ist->time_base, rt.ost->time_base);
    rt.bytes += pkt->size;
    ++rt.encoded;
    check(ff().av_interleaved_write_frame(m_oc, pkt), "Error writing a packet");
    if (m_out.maxFrames >= 0 && rt.encoded >= m_out.maxFrames) rt.outputDone = true;
}

// Converts the frame to a bitmap, lets the host's handler see or change it, and converts it back
// if asked to. Any trouble leaves the original frame in place and the conversion goes on, so a
// failing hook costs only its own change.
void TFFmpeg::hook(TaskHost& host, Runtime& rt, HookKind kind, AVFrame* frame, int32_t number,
                   int64_t ptsUs) {
    int bpp = 4;
    const AVPixelFormat bmpFormat = hookFormat(m_hookBits, bpp);
    const AVPixelFormat frameFormat = static_cast<AVPixelFormat>(frame->format);
    const int w = frame->width, h = frame->height;
    const int* coefficients = ff().sws_getCoefficients(swsColorspace(frame));
    const int range = fullRange(frame) ? 1 : 0;

    // Frame to bitmap.
    rt.toBitmap.reset(ff().sws_getCachedContext(rt.toBitmap.release(), w, h, frameFormat, w, h,
                                                bmpFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!rt.toBitmap) {
        log::warning("cannot convert a frame for the video hook");
        return;
    }
    // The bitmap is full-range RGB (1) while the frame keeps its own range. The last three values
    // are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
    ff().sws_setColorspaceDetails(rt.toBitmap.get(), coefficients, range, coefficients, 1, 0,
                                  1 << 16, 1 << 16);
    if (rt.bitmap.width() != w || rt.bitmap.height() != h || rt.bitmap.bytesPerPixel() != bpp)
        rt.bitmap.reset(w, h, bpp);
    uint8_t* dst[4] = {rt.bitmap.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(rt.bitmap.stride()), 0, 0, 0};
    ff().sws_scale(rt.toBitmap.get(), frame->data, frame->linesize, 0, h, dst, dstStride);

    THookInfo info;
    info.TaskIndex = rt.taskIndex;
    info.Bitmap = &rt.bitmap;
    info.FrameNumber = number;
    info.PTS = ptsUs;
    bool called = false;
    try {
        called = host.taskVideoHook(*this, kind, info);
    } catch (const std::exception& e) {
        log::error(std::string("Error occurs VideoHook event: ") + e.what());
        // A handler that throws still counts as called, so the hook stays on for the next frame
        // unless StopHook was set, and this frame stays as it was.
        called = true;
        info.Update = false;
    } catch (...) {
        log::error("Error occurs VideoHook event: unknown error");
        called = true;
        info.Update = false;
    }
    // No handler, or one that asks to stop, turns off this kind of hook for the rest of the run
    // and spares the later conversions.
    if (!called || info.StopHook) {
        (kind == HookKind::VideoInput ? rt.inputHook : rt.outputHook) = false;
    }
    if (!called || !info.Update) return;
    // The way back reads the bitmap with the frame's size and the hook's depth, so a bitmap of
    // another shape would be read wrongly or past its end.
    if (rt.bitmap.width() != w || rt.bitmap.height() != h || rt.bitmap.bytesPerPixel() != bpp) {
        log::error("Error occurs VideoHook event: the bitmap's size or depth was changed");
        return;
    }

    // Bitmap back into the frame, in a buffer of our own (the decoder's may be shared).
    FramePtr fresh(ff().av_frame_alloc());
    if (!fresh) return;
    fresh->format = frame->format;
    fresh->width = w;
    fresh->height = h;
    if (ff().av_frame_get_buffer(fresh.get(), 0) < 0) return;
    rt.fromBitmap.reset(ff().sws_getCachedContext(rt.fromBitmap.release(), w, h, bmpFormat, w, h,
                                                  frameFormat, SWS_BICUBIC, nullptr, nullptr,
                                                  nullptr));
    if (!rt.fromBitmap) {
        log::warning("cannot convert the hook bitmap back into the frame");
        return;
    }
    // The same settings as above with source and destination swapped, so the colours return in the
    // frame's own matrix and range.
    ff().sws_setColorspaceDetails(rt.fromBitmap.get(), coefficients, 1, coefficients, range, 0,
                                  1 << 16, 1 << 16);
    const uint8_t* src[4] = {rt.bitmap.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(rt.bitmap.stride()), 0, 0, 0};
    ff().sws_scale(rt.fromBitmap.get(), src, srcStride, 0, h, fresh->data, fresh->linesize);
    // Carries over the time, aspect ratio and colour properties that later stages read. It must
    // come before the unref, which clears them, and the unref before the move, which expects an
    // empty target.
    ff().av_frame_copy_props(fresh.get(), frame);
    ff().av_frame_unref(frame);
    ff().av_frame_move_ref(frame, fresh.get());
}

// Sends progress to the host, at most once per interval unless final is set. The final report
// carries FileIndex -1.
void TFFmpeg::report(TaskHost& host, Runtime& rt, bool final) {
    const Clock::time_point now = Clock::now();
    if (!final && now - rt.lastReport < std::chrono::milliseconds(rt.intervalMs)) return;
    rt.lastReport = now;
    TProgressInfo info;
    info.TaskIndex = rt.taskIndex;
    info.FileIndex = final ? -1 : 0;
    info.FrameNumber = rt.encoded;
    const double seconds = std::chrono::duration<double>(now - rt.started).count();
    // Averaged over the whole run: 250 frames in 10 s give 25.
    info.FPS = seconds > 0 ? static_cast<int32_t>(std::lround(rt.encoded / seconds)) : 0;
    info.Quality = rt.enc ? static_cast<float>(rt.enc->global_quality) / FF_QP2LAMBDA : 0.0F;
    info.CurrentSize = rt.bytes;
    info.CurrentDuration = rt.lastOutUs;
    // Kilobits per second of output time: 1000000 bytes over 8 s give 1000.
    info.BitRate = rt.lastOutUs > 0
                       ? static_cast<float>(rt.bytes * 8.0 / (rt.lastOutUs / 1e6) / 1000.0)
                       : 0.0F;
    info.TotalDuration = rt.totalUs;
    host.taskProgress(*this, info);
}

// Ends the run in a fixed order: flush the encoder, write the trailer, close the file, move it
// into place, free everything, report. An error on the way is remembered rather than thrown at
// once, so the later steps still happen; the first one is thrown at the end. After a stop without
// errors, the shortened file is completed and put in place as well.
void TFFmpeg::close(TaskHost& host, Runtime& rt) {
    std::string error;
    // After a failure the encoder is not flushed, as its output will be thrown away.
    if (rt.enc && !m_exception) {
        try {
            encode(rt, nullptr);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    bool written = false;
    if (rt.headerWritten) {
        // Called after failures too, because it also releases what the muxer allocated when the
        // header was written.
        const int ret = ff().av_write_trailer(m_oc);
        if (ret < 0) {
            log::error("Error writing trailer: " + ErrorText(ret));
            if (error.empty()) error = "Error writing trailer: " + ErrorText(ret);
        } else {
            written = true;
        }
    } else if (!m_exception) {
        log::warning("Output file is empty, nothing was encoded");
    }
    if (m_oc && m_oc->pb) {
        // The write error is stored in pb, so it has to be read before avio_closep frees it.
        if (m_oc->pb->error < 0 && error.empty())
            error = "Error writing output: " + ErrorText(m_oc->pb->error);
        const int ret = ff().avio_closep(&m_oc->pb);
        if (ret < 0 && error.empty()) error = "Error closing output: " + ErrorText(ret);
    }
    // The target is replaced only by a complete file. After any error an existing target stays
    // untouched and the temporary file is deleted by discardOutput().
    if (written && error.empty() && !m_exception && !m_tempPath.empty()) {
        std::error_code ec;
        fs::rename(m_tempPath, m_target, ec);
        if (ec) {
            error = m_target + ": " + ec.message();
        } else {
            // Cleared so that discardOutput() no longer has a file to remove.
            m_tempPath.clear();
        }
    }
    // Whatever did not make it into place is removed; the output cannot run twice.
    discardOutput();
    rt.dec.reset();
    rt.enc.reset();
    rt.graph.reset();
    rt.display.reset();
    report(host, rt, true);
    if (!error.empty()) fail(error);
}

} // namespace kv
