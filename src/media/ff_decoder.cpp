#include "media/ff_decoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "media/ff_colour.h"
#include "media/ff_decoder_parts.h"
#include "media/log.h"
#include "media/tone_map.h"

namespace kv {
namespace {

constexpr const char* kDecodeFn = "Decode() for video";

// Probing bounds: enough for any real file, small enough that a hostile header cannot
// make the program read without limit (the picture-size bound is kMaxPixels).
constexpr int64_t kProbeSizeBytes = 32 * 1024 * 1024;
constexpr int64_t kAnalyzeDurationUs = 10 * 1000 * 1000;
// A picture whose time lies this far before the one shown before it starts a new run of
// time stamps (files joined together); less is a decoder's reordering.
constexpr int64_t kTimeJumpUs = 1000000;

} // namespace

using namespace decoder_parts;

TFFDecoder::TFFDecoder() = default;

TFFDecoder::~TFFDecoder() {
    CloseFile();
}

bool TFFDecoder::LoadAVLib(const std::string& folder) {
    auto& loader = TFFLoader::instance();
    if (loader.LoadAVLib(folder, DecoderLibraries)) return true;
    m_lastErr = loader.LastErrMsg();
    return false;
}

bool TFFDecoder::AVLibLoaded() const {
    return TFFLoader::instance().AVLibLoaded(DecoderLibraries);
}

void TFFDecoder::setError(std::string text) {
    m_lastErr = std::move(text);
    log::info(m_lastErr);
}

void TFFDecoder::noteTime() {
    m_opStart = std::chrono::steady_clock::now();
}

int TFFDecoder::interruptCallback(void* opaque) {
    auto* self = static_cast<TFFDecoder*>(opaque);
    auto elapsed = std::chrono::steady_clock::now() - self->m_opStart;
    if (elapsed > std::chrono::milliseconds(self->ReadTimeout)) {
        log::warning("connecting/reading timeout");
        return 1;
    }
    return 0;
}

// Demuxers may ask to open further files (playlists, picture sequences, references).
// Only the user's own file may be opened again, and only as a local file.
int TFFDecoder::ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                       AVDictionary** /*options*/) {
    auto* self = static_cast<TFFDecoder*>(s->opaque);
    if (!self || !url || (flags & AVIO_FLAG_WRITE) || self->m_absPath != url) {
        log::warning(std::string("refused to open '") + (url ? url : "") + "' from inside '" +
                     (self ? self->m_absPath : std::string()) + "'");
        return AVERROR(EPERM);
    }
    AVDictionary* opts = nullptr;
    ff().av_dict_set(&opts, "protocol_whitelist", "file", 0);
    int ret = ff().avio_open2(pb, ("file:" + self->m_absPath).c_str(), AVIO_FLAG_READ,
                              &s->interrupt_callback, &opts);
    ff().av_dict_free(&opts);
    return ret;
}

bool TFFDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
    auto& loader = TFFLoader::instance();
    for (TLibrary lib : {TLibrary::avCodec, TLibrary::avFilter, TLibrary::avFormat,
                         TLibrary::avUtil, TLibrary::swResample, TLibrary::swScale}) {
        if (!loader.AVLibLoaded(libBit(lib)))
            throw std::runtime_error(format("Library %s not loaded.", TFFLoader::item(lib).Name));
    }
    CloseFile();

    m_forced = nullptr;
    if (!formatName.empty()) {
        m_forced = ff().av_find_input_format(formatName.c_str());
        if (!m_forced) {
            setError(format("Unknown input format: %s", formatName.c_str()));
            return false;
        }
    }
    return acceptPath(fileName) && openFile(fileName) && readStreams(fileName);
}

// Takes the name of a regular file that exists; sets m_fileName, m_absPath and the name
// the probe sees.
bool TFFDecoder::acceptPath(const std::string& fileName) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(fileName), ec);
    m_fileName = fileName;
    m_absPath = ec ? fileName : abs.lexically_normal().string();
    if (m_absPath.size() > 2047) {
        setError(fileName + ": " + ErrorText(AVERROR(ENAMETOOLONG)));
        return false;
    }
    // Only regular files: a named pipe or a device could block a read for ever or never end.
    if (!std::filesystem::exists(m_absPath, ec)) {
        setError(fileName + ": " + ErrorText(AVERROR(ENOENT)));
        return false;
    }
    if (!std::filesystem::is_regular_file(m_absPath, ec)) {
        setError(fileName + ": not a regular file");
        return false;
    }

    // The name is only used for probing by extension. Sequence patterns ("%03d") and
    // globs in it must not make a demuxer look for other files.
    m_probeName = m_absPath;
    std::replace_if(
        m_probeName.begin(), m_probeName.end(),
        [](char c) { return c == '%' || c == '*' || c == '?' || c == '[' || c == '{'; }, '_');
    return true;
}

// Opens the accepted file with a demuxer that may read it.
bool TFFDecoder::openFile(const std::string& fileName) {
    int ret = openInput(true);
    if (ret < 0 && !m_forced && ret == AVERROR(EINVAL)) {
        // A picture file's extension can make the refused sequence demuxer win the probe
        // over the one that reads a single picture by its content: try once more with
        // the extension hidden from the probe.
        m_probeName += '_';
        ret = openInput(true);
    }
    if (ret < 0) {
        setError(fileName + ": " + ErrorText(ret));
        return false;
    }
    return true;
}

// Reads the opened file's streams: the main video, its span and its origin.
bool TFFDecoder::readStreams(const std::string& fileName) {
    noteTime();
    if (ff().avformat_find_stream_info(m_fmt.get(), nullptr) < 0) {
        setError(format("%s: could not find codec parameters", fileName.c_str()));
        CloseFile();
        return false;
    }

    m_firstVideo = chooseMainVideo();
    m_videoIndex = -1;
    m_seekIndex = -1;
    m_eof = m_eofPkt = false;
    m_readError = 0;
    m_lastPts = kNoTime;
    resetPicture();
    m_lastPts = kNoTime;
    if (m_firstVideo >= 0 && !isStill()) {
        findSpan();
        if (!m_fmt) {
            // The file could not be read again from its start.
            setError(fileName + ": cannot go back to the start of the file");
            CloseFile();
            return false;
        }
        findOrigin();
    }
    return true;
}

// Opens the file as m_probeName names it for the probe, with the safety options; on failure
// everything opened is closed again. Returns FFmpeg's result.
int TFFDecoder::openInput(bool reportOptions) {
    m_fmt.reset(ff().avformat_alloc_context());
    if (!m_fmt) return AVERROR(ENOMEM);
    m_fmt->interrupt_callback.callback = &TFFDecoder::interruptCallback;
    m_fmt->interrupt_callback.opaque = this;
    m_fmt->opaque = this;
    m_fmt->io_open = &TFFDecoder::ioOpen;
    noteTime();

    AVDictionary* ioOpts = nullptr;
    ff().av_dict_set(&ioOpts, "protocol_whitelist", "file", 0);
    AVIOContext* io = nullptr;
    int ret = ff().avio_open2(&io, ("file:" + m_absPath).c_str(), AVIO_FLAG_READ,
                              &m_fmt->interrupt_callback, &ioOpts);
    m_io.reset(io);
    ff().av_dict_free(&ioOpts);
    if (ret < 0) {
        m_fmt.reset();
        m_io.reset();
        return ret;
    }
    m_fmt->pb = m_io.get();

    AVDictionary* opts = nullptr;
    ff().av_dict_set(&opts, "protocol_whitelist", "file", 0);
    ff().av_dict_set(&opts, "format_whitelist", allowedDemuxers().c_str(), 0);
    ff().av_dict_set(&opts, "probesize", std::to_string(kProbeSizeBytes).c_str(), 0);
    ff().av_dict_set(&opts, "analyzeduration", std::to_string(kAnalyzeDurationUs).c_str(), 0);
    ff().av_dict_set(&opts, "max_pixels", std::to_string(kMaxPixels).c_str(), 0);

    // On failure avformat_open_input frees the context and leaves the pointer null.
    AVFormatContext* fmt = m_fmt.release();
    ret = ff().avformat_open_input(&fmt, m_probeName.c_str(), m_forced, &opts);
    m_fmt.reset(fmt);
    if (ret >= 0 && reportOptions) {
        const AVDictionaryEntry* e = nullptr;
        while ((e = ff().av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX)))
            log::debug(format("Option %s not found, ignored.", e->key));
    }
    ff().av_dict_free(&opts);
    if (ret < 0) {
        m_fmt.reset();
        m_io.reset(); // avformat_open_input freed the context; our I/O context is closed here
        return ret;
    }
    m_readSinceOpen = false;
    m_hasHeld = false;
    return ret;
}

void TFFDecoder::CloseFile() {
    m_deint.release();
    m_codec.reset();
    m_frame.reset();
    m_scratch.reset();
    m_packet.reset();
    // The demuxer before the I/O context it reads from.
    m_fmt.reset();
    m_io.reset();
    m_firstVideo = m_videoIndex = m_seekIndex = -1;
    m_streamRate = {0, 1};
    m_transform = DisplayTransform::None;
    m_sar = {0, 1};
    m_pending = false;
    m_eof = m_eofPkt = false;
    FPicture = TFrameInfo{};
    m_lastPts = kNoTime;
    m_held.reset();
    m_hasHeld = m_startKnown = m_noTimes = false;
    m_readSinceOpen = false;
    m_spanUs = -1;
    m_prevTimeUs = kNoTime;
    m_offsetUs = 0;
    m_shiftTs = 0;
}

std::string TFFDecoder::ContainerTag(const std::string& key) const {
    if (!m_fmt) return {};
    const AVDictionaryEntry* entry = ff().av_dict_get(m_fmt->metadata, key.c_str(), nullptr, 0);
    return entry && entry->value ? entry->value : std::string();
}

std::string TFFDecoder::FormatName() const {
    return (m_fmt && m_fmt->iformat) ? m_fmt->iformat->name : "";
}

TFileStreamInfo TFFDecoder::FileStreamInfo() {
    TFileStreamInfo info;
    if (!m_fmt) {
        setError("file not loaded.");
        return info;
    }
    info.StartTime = m_fmt->start_time == AV_NOPTS_VALUE ? kNoTime : m_fmt->start_time;
    info.Duration = m_fmt->duration == AV_NOPTS_VALUE ? -1 : m_fmt->duration;
    info.BitRate = m_fmt->bit_rate;
    return info;
}

TVideoStreamInfo TFFDecoder::FirstVideoStreamInfo() {
    TVideoStreamInfo info;
    if (!m_fmt) {
        setError("file not loaded.");
        return info;
    }
    if (m_firstVideo < 0) {
        setError("no video stream.");
        return info;
    }
    const AVStream* st = m_fmt->streams[m_firstVideo];
    const AVCodecParameters* par = st->codecpar;
    const AVRational us{1, 1000000};
    if (const AVCodecDescriptor* d = ff().avcodec_descriptor_get(par->codec_id))
        info.CodecName = d->name;
    if (st->start_time != AV_NOPTS_VALUE)
        info.StartTime = ff().av_rescale_q(st->start_time, st->time_base, us);
    if (st->duration != AV_NOPTS_VALUE)
        info.Duration = ff().av_rescale_q(st->duration, st->time_base, us);
    info.BitRate = par->bit_rate;
    info.Width = par->width;
    info.Height = par->height;
    info.SAR = {par->sample_aspect_ratio.num, par->sample_aspect_ratio.den};
    const AVRational sar = sampleAspectOf(st);
    info.Transform = DisplayTransformOf(st);
    int dw = squareWidth(par->width, par->height, sar), dh = par->height;
    if (SwapsSides(info.Transform)) std::swap(dw, dh);
    info.DisplayWidth = dw;
    info.DisplayHeight = dh;
    info.PixFmt = par->format;
    AVRational r =
        (st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate : st->r_frame_rate;
    info.FrameRate = {r.num, r.den};
    info.BaseRate = {st->r_frame_rate.num, st->r_frame_rate.den};
    return info;
}

void TFFDecoder::resetPicture() {
    if (FPicture.PTS != kNoTime) m_lastPts = FPicture.PTS;
    FPicture = TFrameInfo{};
    if (m_frame.get()) ff().av_frame_unref(m_frame.get());
    m_deint.reset(); // the next picture has no neighbour from before
}

namespace {

// VP8 and VP9 keep transparency in a second stream beside the picture, which WebM marks
// with alpha_mode 1.
bool sideAlpha(const AVStream* st) {
    const AVCodecID id = st->codecpar->codec_id;
    if (id != AV_CODEC_ID_VP8 && id != AV_CODEC_ID_VP9) return false;
    const AVDictionaryEntry* e = ff().av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    return e && e->value && std::strcmp(e->value, "1") == 0;
}

} // namespace

bool TFFDecoder::HasAlpha() const {
    if (!m_fmt) return false;
    const int index = m_videoIndex >= 0 ? m_videoIndex : m_firstVideo;
    if (index < 0) return false;
    const AVStream* st = m_fmt->streams[index];
    return sideAlpha(st) || formatHasAlpha(st->codecpar->format);
}

// FFmpeg's own VP8 and VP9 decoders drop the alpha stream; libvpx's read it.
const AVCodec* TFFDecoder::decoderFor(const AVStream* st) const {
    if (sideAlpha(st)) {
        const char* name = st->codecpar->codec_id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx";
        if (const AVCodec* c = ff().avcodec_find_decoder_by_name(name)) return c;
    }
    return ff().avcodec_find_decoder(st->codecpar->codec_id);
}

bool TFFDecoder::openCodec() {
    if (m_codec.get()) return true;
    const AVStream* st = m_fmt->streams[m_videoIndex];
    const AVCodecParameters* par = st->codecpar;
    if (par->width == 0 || par->height == 0) {
        setError("frame size of codec is invalid.");
        return false;
    }
    const AVCodec* codec = decoderFor(st);
    if (!codec) {
        setError(format("Unsupported codec (id=%d) for input file stream #%d",
                        static_cast<int>(par->codec_id), m_videoIndex));
        return false;
    }
    m_codec.reset(ff().avcodec_alloc_context3(codec));
    if (!m_codec || ff().avcodec_parameters_to_context(m_codec.get(), par) < 0) {
        setError(format("Error while opening codec for input file stream #%d", m_videoIndex));
        m_codec.reset();
        return false;
    }
    m_codec->pkt_timebase = st->time_base;
    // Let FFmpeg decode with as many threads as the machine has, unless told otherwise.
    m_codec->thread_count = DecodeThreads > 0 ? DecodeThreads : 0;
    m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    AVDictionary* opts = nullptr;
    ff().av_dict_set(&opts, "max_pixels", std::to_string(kMaxPixels).c_str(), 0);
    int ret = ff().avcodec_open2(m_codec.get(), codec, &opts);
    ff().av_dict_free(&opts);
    if (ret < 0) {
        setError(format("Error while opening codec for input file stream #%d", m_videoIndex));
        m_codec.reset();
        return false;
    }
    if (!m_packet) m_packet.reset(ff().av_packet_alloc());
    if (!m_frame) m_frame.reset(ff().av_frame_alloc());
    if (!m_scratch) m_scratch.reset(ff().av_frame_alloc());
    return m_packet && m_frame && m_scratch;
}

void TFFDecoder::storePicture() {
    // The received frame becomes the held picture; its buffers stay valid until the next
    // picture replaces it.
    m_deint.replacing(m_frame.get(), Deinterlace);
    ff().av_frame_unref(m_frame.get());
    ff().av_frame_move_ref(m_frame.get(), m_scratch.get());
    const AVFrame* f = m_frame.get();
    const AVStream* st = m_fmt->streams[m_videoIndex];

    int64_t cur = FPicture.PTS;
    int64_t last = m_lastPts;

    FPicture.PixFmt = f->format;
    FPicture.Width = f->width;
    FPicture.Height = f->height;
    FPicture.IsKeyFrame = f->key_frame != 0;
    FPicture.IsInterlaced = f->interlaced_frame != 0;
    FPicture.IsTopFieldFirst = f->top_field_first != 0;
    FPicture.PictureType = f->pict_type;
    FPicture.PacketDTS = f->pkt_dts == AV_NOPTS_VALUE ? kNoTime : f->pkt_dts;
    FPicture.PacketPTS = f->pts == AV_NOPTS_VALUE ? kNoTime : f->pts;
    FPicture.StreamIndex = m_videoIndex;
    FPicture.Position = f->pkt_pos;
    FPicture.Ready = true;

    int64_t ts = frameTs(f);
    int64_t pts = kNoTime;
    if (m_noTimes) {
        // A stream whose times are not its own: its pictures follow one another at its rate.
        if (m_prevTimeUs == kNoTime) m_untimedFrames = 0;
        pts = framesToUs(m_untimedFrames++);
    } else if (ts != AV_NOPTS_VALUE) {
        if (const int64_t o = originTs(st); o != AV_NOPTS_VALUE) ts -= o;
        pts = ff().av_rescale_q(ts, st->time_base, AVRational{1, 1000000}) + m_offsetUs;
        // Files joined one after another (broadcast recordings) start their times again: the
        // pictures after such a jump back follow on from the ones before it.
        if (m_prevTimeUs != kNoTime && HasTimeJumps() && pts < m_prevTimeUs - kTimeJumpUs) {
            const int64_t shift = m_prevTimeUs + frameStepUs() - pts;
            log::info(format("time stamps jump back by %lld us: the pictures follow on",
                             static_cast<long long>(shift)));
            m_offsetUs += shift;
            pts += shift;
        }
    } else if (m_eofPkt && cur != kNoTime && last != kNoTime) {
        pts = 2 * cur - last;
    }
    if (cur != kNoTime) m_lastPts = cur;
    if (pts != kNoTime) m_prevTimeUs = pts;
    FPicture.PTS = pts;
}

// The time of a decoded picture in its stream's time base, or AV_NOPTS_VALUE. A picture
// without a presentation time of its own is given the decoding time of the packet being
// decoded when it came out; where that is the packet after its own (m_handedOutLate), the
// time is taken back by the decoder's delay.
int64_t TFFDecoder::frameTs(const AVFrame* f) const {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (m_handedOutLate && f->pts == AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE && ts == f->pkt_dts &&
        m_codec && m_codec->has_b_frames > 0)
        ts -= ff().av_rescale_q(framesToUs(m_codec->has_b_frames), AVRational{1, 1000000},
                                m_fmt->streams[m_videoIndex]->time_base);
    return ts;
}

bool TFFDecoder::Decode(int streamIndex) {
    if (!chooseStream(streamIndex)) return false;
    if (FPicture.Ready && isStill()) return true;
    if (m_pending) {
        // The picture Seek decoded to check where it landed.
        m_pending = false;
        storePicture();
        return true;
    }
    if (m_eof && m_eofPkt) {
        setError(format("%s.%s: stream eof reached.", kClass, kDecodeFn));
        return false;
    }
    if (!openCodec()) return false;
    if (!receiveNext()) return false;
    storePicture();
    return true;
}

// Decodes the next picture of the stream in use into m_scratch. False at the end of the
// stream or on a read error (the error text is set).
bool TFFDecoder::receiveNext() {
    for (;;) {
        // A picture the codec already holds comes first.
        int ret = ff().avcodec_receive_frame(m_codec.get(), m_scratch.get());
        if (ret == 0) return true;
        if (ret == AVERROR_EOF) {
            // The codec is drained: exactly one flush went in, every picture came out.
            int err = m_readError;
            if (err != AVERROR_EOF && err != AVERROR(EPIPE) &&
                !(m_io && ff().avio_feof(m_io.get()))) {
                setError(format("%s.%s: unknown error #%d.", kClass, kDecodeFn, err));
                return false;
            }
            setError(format("%s.%s: stream eof reached.", kClass, kDecodeFn));
            m_eof = true;
            return false;
        }
        if (ret != AVERROR(EAGAIN)) {
            // A broken picture: skip it and go on with the next packet.
            log::debug("decoding error: " + ErrorText(ret));
            if (m_eofPkt) continue;
        }

        ret = readPacket();
        if (ret == AVERROR(EAGAIN)) {
            setError(format("%s.%s: no data, please try again.", kClass, kDecodeFn));
            return false;
        }
        if (ret < 0) {
            if (!m_eofPkt) {
                m_eofPkt = true;
                m_readError = ret;
                ff().avcodec_send_packet(m_codec.get(), nullptr);
                continue;
            }
            // Already flushed and nothing more to read: end of stream.
            m_eof = true;
            setError(format("%s.%s: stream eof reached.", kClass, kDecodeFn));
            return false;
        }
        if (m_packet->stream_index != m_videoIndex) {
            ff().av_packet_unref(m_packet.get());
            continue;
        }
        // A packet whose picture is shown before the wanted time need not be decoded unless
        // other pictures refer to it; the decision is made per packet on its presentation
        // time. Where pictures are counted, every one must come out.
        AVDiscard discard = AVDISCARD_DEFAULT;
        if (m_skipBeforeUs != kNoTime && m_packet->pts != AV_NOPTS_VALUE && !m_noTimes) {
            const AVStream* st = m_fmt->streams[m_videoIndex];
            int64_t pts = m_packet->pts;
            if (const int64_t o = originTs(st); o != AV_NOPTS_VALUE) pts -= o;
            if (ff().av_rescale_q(pts, st->time_base, AVRational{1, 1000000}) < m_skipBeforeUs)
                discard = AVDISCARD_NONREF;
        }
        if (m_codec->skip_frame != discard) m_codec->skip_frame = discard;
        ret = ff().avcodec_send_packet(m_codec.get(), m_packet.get());
        ff().av_packet_unref(m_packet.get());
        if (ret < 0 && ret != AVERROR(EAGAIN)) log::debug("decoding error: " + ErrorText(ret));
    }
}

// The next packet of the file: the one kept back by a check of the start first.
int TFFDecoder::readPacket() {
    m_readSinceOpen = true;
    if (m_hasHeld) {
        m_hasHeld = false;
        ff().av_packet_move_ref(m_packet.get(), m_held.get());
        return 0;
    }
    noteTime();
    return ff().av_read_frame(m_fmt.get(), m_packet.get());
}

int TFFDecoder::ReadPacket(AVPacket* pkt) {
    if (!m_fmt) return AVERROR(EINVAL);
    m_readSinceOpen = true;
    if (m_hasHeld) {
        m_hasHeld = false;
        ff().av_packet_move_ref(pkt, m_held.get());
        return 0;
    }
    noteTime();
    return ff().av_read_frame(m_fmt.get(), pkt);
}

} // namespace kv
