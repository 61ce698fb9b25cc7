#include "media/ff_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "media/ff_colour.h"
#include "media/log.h"
#include "media/tone_map.h"

namespace kv {
namespace {

constexpr const char* kClass = "TFFDecoder";
constexpr const char* kDecodeFn = "Decode() for video";

// Probing and picture-size bounds: enough for any real file, small enough that a hostile
// header cannot make the program read or allocate without limit.
constexpr int64_t kProbeSizeBytes = 32 * 1024 * 1024;
constexpr int64_t kAnalyzeDurationUs = 10 * 1000 * 1000;
constexpr int64_t kMaxPixels = 8192LL * 8192LL;
// A picture whose time lies this far before the one shown before it starts a new run of
// time stamps (files joined together); less is a decoder's reordering.
constexpr int64_t kTimeJumpUs = 1000000;

// Demuxers that read other files, URLs or devices named inside the file, or run code.
constexpr const char* kRefusedDemuxers[] = {
    "concat",
    "hls",
    "applehttp",
    "dash",
    "sdp",
    "rtsp",
    "rtp",
    "sap",
    "imf",
    "image2",
    "webm_dash_manifest",
    "avisynth",
    "vapoursynth",
    "lavfi",
    "x11grab",
    "xcbgrab",
    "v4l2",
    "video4linux2",
    "fbdev",
    "alsa",
    "pulse",
    "oss",
    "jack",
    "kmsgrab",
    "openal",
    "iec61883",
    "dv1394",
    "libcdio",
    "libdc1394",
    "bluray",
    "ffmetadata",
};

bool refused(const char* demuxerNames) {
    // A demuxer's name may list aliases: "mov,mp4,m4a,3gp,3g2,mj2".
    std::string names(demuxerNames);
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        std::string one = names.substr(start, end - start);
        for (const char* r : kRefusedDemuxers)
            if (one == r) return true;
        start = end + 1;
    }
    return false;
}

// Every demuxer FFmpeg offers but the refused ones, as a format_whitelist value.
const std::string& allowedDemuxers() {
    static std::once_flag once;
    static std::string list;
    std::call_once(once, [] {
        void* it = nullptr;
        while (const AVInputFormat* f = ff().av_demuxer_iterate(&it)) {
            if (refused(f->name)) continue;
            if (!list.empty()) list += ',';
            list += f->name;
        }
    });
    return list;
}

// The sample aspect ratio a stream's pictures are shown with: the container's when it
// states one, else the codec's.
AVRational sampleAspectOf(const AVStream* st) {
    if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0)
        return st->sample_aspect_ratio;
    const AVRational codec = st->codecpar->sample_aspect_ratio;
    if (codec.num > 0 && codec.den > 0) return codec;
    return AVRational{0, 1};
}

// Demuxers without an index that read a stream from any byte on: a seek to the start goes
// to the first byte, so the first key frame is never skipped.
bool readsFromAnyByte(const AVInputFormat* f) {
    static const char* const kNames[] = {"mpegts", "mpegtsraw", "mpeg", "mpegvideo", "h264",
                                         "hevc",   "m4v",       "vc1",  "cavsvideo", "h261",
                                         "h263",   "dirac",     "avs2", "avs3",      "vvc"};
    if (!f || (f->flags & AVFMT_NO_BYTE_SEEK)) return false;
    for (const char* n : kNames)
        if (std::strcmp(f->name, n) == 0) return true;
    return false;
}

// The width a w x h picture is shown at with square pixels; the stored width when the
// ratio would make the picture larger than any real video (a hostile header).
int squareWidth(int w, int h, AVRational sar) {
    const int dw = SquarePixelWidth(w, sar.num, sar.den);
    return static_cast<int64_t>(dw) * h > kMaxPixels ? w : dw;
}

// How much further back the next try of a seek aims: 1 s, then twice as far each time,
// and at last the whole way to the start.
int64_t stepBack(int64_t back, int64_t timeUs) {
    if (back == 0) return 1000000;
    return back > timeUs / 2 ? timeUs : back * 2;
}

std::string format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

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

// The time stamp, in the stream's time base, that counts as 0: the stream's start; for the
// main stream of a container that stores no presentation times (AVI), its first picture's,
// which a decoder's reordering puts a frame or two later.
int64_t TFFDecoder::originTs(const AVStream* st) const {
    int64_t t = st->start_time;
    if (m_shiftTs != 0 && m_firstVideo >= 0 && st == m_fmt->streams[m_firstVideo])
        t = (t == AV_NOPTS_VALUE ? 0 : t) + m_shiftTs;
    return t;
}

// Decodes the first picture where packets carry no presentation time, to learn its time;
// the picture waits for the first Decode.
void TFFDecoder::findOrigin() {
    m_shiftTs = 0;
    if (!m_startKnown || m_firstPts != AV_NOPTS_VALUE) return;
    if (!chooseStream(-1) || !openCodec() || !receiveNext()) return;
    const AVStream* st = m_fmt->streams[m_videoIndex];
    int64_t ts = m_scratch->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = m_scratch->pts;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (ts != AV_NOPTS_VALUE && ts > start &&
        ff().av_rescale_q(ts - start, st->time_base, AVRational{1, 1000000}) <= 1000000)
        m_shiftTs = ts - start;
    m_pending = true;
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

// The video stream a player shows: not a cover or thumbnail picture; where a container
// marks one stream as the default on purpose (not every stream, and not the way MP4 marks
// the first track of each kind), that one; else the largest.
int TFFDecoder::chooseMainVideo() const {
    std::vector<int> candidates;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        const AVStream* st = m_fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        candidates.push_back(static_cast<int>(i));
    }
    if (candidates.empty()) return -1;
    const std::string name = m_fmt->iformat ? m_fmt->iformat->name : "";
    const bool defaultMeansEnabled = name.find("mp4") != std::string::npos;
    std::vector<int> flagged;
    for (int i : candidates)
        if (m_fmt->streams[i]->disposition & AV_DISPOSITION_DEFAULT) flagged.push_back(i);
    if (!defaultMeansEnabled && !flagged.empty() && flagged.size() < candidates.size())
        candidates = flagged;
    int best = candidates.front();
    auto area = [&](int i) {
        const AVCodecParameters* par = m_fmt->streams[i]->codecpar;
        return static_cast<int64_t>(par->width) * par->height;
    };
    for (int i : candidates)
        if (area(i) > area(best)) best = i;
    // Of streams of one size, FFmpeg's own choice, which weighs the pictures its probe saw
    // (a demuxer that makes a second stream for the same video after the first picture).
    const int ffmpegs =
        ff().av_find_best_stream(m_fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (ffmpegs >= 0 && ffmpegs != best && area(ffmpegs) == area(best) &&
        std::find(candidates.begin(), candidates.end(), ffmpegs) != candidates.end())
        best = ffmpegs;
    return best;
}

bool TFFDecoder::SelectVideoStream(int index) {
    if (!m_fmt || index < 0 || index >= static_cast<int>(m_fmt->nb_streams) ||
        m_fmt->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        setError(format("stream #%d is not video stream.", index));
        return false;
    }
    if (index == m_firstVideo) return true;
    m_firstVideo = index;
    m_codec.reset();
    resetPicture();
    m_videoIndex = m_seekIndex = -1;
    m_spanUs = -1;
    m_eof = m_eofPkt = m_pending = false;
    if (isStill()) return true;
    // Back to the start of the file before the new stream's first packet is looked for.
    m_startKnown = false;
    m_readSinceOpen = true;
    if (seekToStart() < 0) return false;
    m_shiftTs = 0;
    findSpan();
    findOrigin();
    return true;
}

int64_t TFFDecoder::TimeTickUs() const {
    if (!m_fmt || m_firstVideo < 0) return 1;
    const AVRational tb = m_fmt->streams[m_firstVideo]->time_base;
    if (tb.num <= 0 || tb.den <= 0) return 1;
    return std::max<int64_t>(1, (1000000LL * tb.num + tb.den - 1) / tb.den);
}

bool TFFDecoder::HasTimeJumps() const {
    return m_fmt && m_fmt->iformat && (m_fmt->iformat->flags & AVFMT_TS_DISCONT);
}

// Reads the first packet of the main video stream, notes where it lies and keeps it for
// the first Decode: a later seek to the start is checked against it.
void TFFDecoder::recordStart() {
    m_firstPos = -1;
    m_firstDts = m_firstPts = AV_NOPTS_VALUE;
    m_startKnown = false;
    if (!m_held) m_held.reset(ff().av_packet_alloc());
    if (!m_held) return;
    ff().av_packet_unref(m_held.get()); // a packet kept back before and dropped since
    m_hasHeld = false;
    for (int n = 0; n < 10000; ++n) {
        noteTime();
        if (ff().av_read_frame(m_fmt.get(), m_held.get()) < 0) break;
        if (m_held->stream_index == m_firstVideo) {
            m_firstPos = m_held->pos;
            m_firstDts = m_held->dts;
            m_firstPts = m_held->pts;
            m_startKnown = true;
            m_hasHeld = true;
            break;
        }
        ff().av_packet_unref(m_held.get());
    }
    m_readSinceOpen = false;
}

// After a seek meant for the start: reads up to the first packet of the main video stream
// and keeps it when it is the file's first one. False when the demuxer landed elsewhere.
bool TFFDecoder::landedAtStart() {
    if (!m_startKnown) return true;
    ff().av_packet_unref(m_held.get()); // a packet kept back before and dropped since
    m_hasHeld = false;
    for (int n = 0; n < 10000; ++n) {
        noteTime();
        if (ff().av_read_frame(m_fmt.get(), m_held.get()) < 0) return false;
        if (m_held->stream_index != m_firstVideo) {
            ff().av_packet_unref(m_held.get());
            continue;
        }
        const bool same = (m_firstPos < 0 || m_held->pos < 0 || m_held->pos == m_firstPos) &&
                          m_held->dts == m_firstDts && m_held->pts == m_firstPts;
        if (!same) {
            ff().av_packet_unref(m_held.get());
            return false;
        }
        m_hasHeld = true;
        m_readSinceOpen = false;
        return true;
    }
    return false;
}

// Opens the file anew, for demuxers that cannot go back to their first picture.
bool TFFDecoder::reopen() {
    log::debug("the demuxer cannot seek to the start: opening the file again");
    m_hasHeld = false;
    m_fmt.reset();
    m_io.reset();
    if (openInput(false) < 0) return false;
    noteTime();
    // Streams a demuxer finds only while reading (FLV) may come in another number: the
    // streams in use must be there again, as the same kind.
    auto sameVideo = [this](int index) {
        return index < 0 || (index < static_cast<int>(m_fmt->nb_streams) &&
                             m_fmt->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO);
    };
    if (ff().avformat_find_stream_info(m_fmt.get(), nullptr) < 0 || !sameVideo(m_firstVideo) ||
        !sameVideo(m_videoIndex)) {
        m_fmt.reset();
        m_io.reset();
        return false;
    }
    return true;
}

// The length players show: from the main video stream's first picture to the end of its
// last. A stream that states its own length gives it; otherwise the last packets' times
// tell (a file written live, a Matroska file cut after a late start), and a stream without
// any time stamps (a raw elementary stream) is counted at its frame rate.
void TFFDecoder::findSpan() {
    m_spanUs = -1;
    m_noTimes = false;
    recordStart();
    // The stream's facts are copied: a seek to the start may open the file anew.
    const AVStream* st = m_fmt->streams[m_firstVideo];
    const AVRational tb = st->time_base;
    const AVRational us{1, 1000000};
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        m_spanUs = ff().av_rescale_q(st->duration, tb, us);
        return;
    }
    int64_t first = st->start_time;
    if (first == AV_NOPTS_VALUE) first = m_firstPts != AV_NOPTS_VALUE ? m_firstPts : m_firstDts;
    const int64_t size = m_io ? ff().avio_size(m_io.get()) : -1;
    const bool byteSeek = !(m_fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) && size > 0;
    int64_t lastEnd = AV_NOPTS_VALUE;
    int64_t packets = 0;
    bool anyTime = false;
    PacketPtr pkt(ff().av_packet_alloc());
    // The tail first, then more of it, then the whole file.
    for (int64_t window = 4 << 20; pkt && lastEnd == AV_NOPTS_VALUE; window *= 8) {
        const bool whole = !byteSeek || window >= size;
        noteTime();
        if (whole) {
            m_readSinceOpen = true;
            if (seekToStart() < 0 || !m_fmt) break;
        } else if (ff().av_seek_frame(m_fmt.get(), -1, size - window, AVSEEK_FLAG_BYTE) < 0) {
            continue;
        } else {
            m_hasHeld = false;
        }
        m_readSinceOpen = true;
        packets = 0;
        const auto began = std::chrono::steady_clock::now();
        for (;;) {
            if (m_hasHeld) {
                m_hasHeld = false;
                ff().av_packet_move_ref(pkt.get(), m_held.get());
            } else {
                noteTime();
                if (ff().av_read_frame(m_fmt.get(), pkt.get()) < 0) break;
            }
            if (pkt->stream_index == m_firstVideo) {
                ++packets;
                int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                if (t != AV_NOPTS_VALUE) {
                    anyTime = true;
                    // A packet without a duration (Matroska written live) lasts a frame.
                    t += pkt->duration > 0 ? pkt->duration
                                           : ff().av_rescale_q(frameStepUs(), us, tb);
                    if (lastEnd == AV_NOPTS_VALUE || t > lastEnd) lastEnd = t;
                }
            }
            ff().av_packet_unref(pkt.get());
            // A whole-file count of a huge raw stream is not worth a long wait.
            if (std::chrono::steady_clock::now() - began > std::chrono::seconds(20)) break;
        }
        if (whole) break;
    }
    if (lastEnd != AV_NOPTS_VALUE && first != AV_NOPTS_VALUE && lastEnd > first) {
        m_spanUs = ff().av_rescale_q(lastEnd - first, tb, us);
    } else if (!anyTime && packets > 0) {
        // No time stamps at all: the pictures follow one another at the frame rate.
        m_noTimes = true;
        m_spanUs = packets * frameStepUs();
    } else if (m_fmt->duration != AV_NOPTS_VALUE && m_fmt->duration > 0) {
        m_spanUs = m_fmt->duration;
    }
    // A single picture without a stated length lasts one frame.
    if (m_spanUs <= 0 && m_startKnown) m_spanUs = frameStepUs();
    m_hasHeld = false;
    m_readSinceOpen = true;
    if (m_fmt && seekToStart() < 0) log::warning("cannot go back to the start of " + m_fileName);
}

// One frame's duration at the stream's frame rate (25 per second when it states none).
int64_t TFFDecoder::frameStepUs() const {
    if (m_firstVideo < 0 || !m_fmt) return 40000;
    const AVStream* st = m_fmt->streams[m_firstVideo];
    AVRational r =
        (st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate : st->r_frame_rate;
    if (r.num <= 0 || r.den <= 0) return 40000;
    return std::max<int64_t>(1, 1000000LL * r.den / r.num);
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

bool TFFDecoder::isStill() const {
    if (!m_fmt || !m_fmt->iformat) return false;
    std::string name = m_fmt->iformat->name;
    // "image2" reads picture files; the "*_pipe" demuxers read one picture file by content.
    return name == "image2" || (name.size() > 5 && name.ends_with("_pipe"));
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

bool TFFDecoder::chooseStream(int index) {
    if (!m_fmt) {
        setError("file not loaded.");
        return false;
    }
    int want = index;
    if (want < 0) want = m_videoIndex >= 0 ? m_videoIndex : m_firstVideo;
    if (want < 0) {
        setError("no video stream.");
        return false;
    }
    if (want >= static_cast<int>(m_fmt->nb_streams)) {
        setError(format("stream index #%d is invalid.", want));
        return false;
    }
    const AVStream* st = m_fmt->streams[want];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        setError(format("stream #%d is not video stream.", want));
        return false;
    }
    if (want != m_videoIndex) {
        m_codec.reset();
        resetPicture();
        m_videoIndex = want;
        AVRational r = (st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate
                                                                          : st->r_frame_rate;
        m_streamRate = {r.num, r.den};
        m_transform = DisplayTransformOf(st);
        m_sar = sampleAspectOf(st);
    }
    m_seekIndex = want;
    return true;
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

bool formatHasAlpha(int format) {
    const AVPixFmtDescriptor* d = ff().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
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

    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    int64_t pts = kNoTime;
    if (ts != AV_NOPTS_VALUE) {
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
    } else if (m_noTimes) {
        // A stream without any time stamps: its pictures follow one another at its rate.
        pts = m_prevTimeUs == kNoTime ? 0 : m_prevTimeUs + frameStepUs();
    }
    if (cur != kNoTime) m_lastPts = cur;
    if (pts != kNoTime) m_prevTimeUs = pts;
    FPicture.PTS = pts;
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
        // time.
        AVDiscard discard = AVDISCARD_DEFAULT;
        if (m_skipBeforeUs != kNoTime && m_packet->pts != AV_NOPTS_VALUE) {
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

// The time of the picture in m_scratch, in microseconds from the stream's start.
int64_t TFFDecoder::scratchTimeUs() const {
    const AVStream* st = m_fmt->streams[m_videoIndex];
    int64_t ts = m_scratch->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = m_scratch->pts;
    if (ts == AV_NOPTS_VALUE) return kNoTime;
    if (const int64_t o = originTs(st); o != AV_NOPTS_VALUE) ts -= o;
    return ff().av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
}

// One demuxer seek to timeUs as the caller's flags ask; on failure once more with the
// backward flag toggled.
int TFFDecoder::seekTo(int64_t timeUs, unsigned flags) {
    const AVStream* st = m_seekIndex >= 0 ? m_fmt->streams[m_seekIndex] : nullptr;
    int64_t target = timeUs;
    if (!(flags & SeekByte)) {
        if (st) {
            target = ff().av_rescale_q(target, AVRational{1, 1000000}, st->time_base);
            if (const int64_t o = originTs(st); o != AV_NOPTS_VALUE) target += o;
        } else if (m_fmt->start_time != AV_NOPTS_VALUE) {
            target += m_fmt->start_time;
        }
    }
    noteTime();
    m_hasHeld = false;
    m_readSinceOpen = true;
    int ret = ff().avformat_seek_file(m_fmt.get(), m_seekIndex, INT64_MIN, target, INT64_MAX,
                                      static_cast<int>(flags));
    if (ret < 0) {
        noteTime();
        ret = ff().avformat_seek_file(m_fmt.get(), m_seekIndex, INT64_MIN, target, INT64_MAX,
                                      static_cast<int>(flags ^ SeekBackward));
    }
    return ret;
}

// To the very start of the file: its first byte where the demuxer reads from any byte on,
// else the first key frame of the index. Each landing is checked against the file's first
// video packet; a demuxer that cannot go back to it (AVI, FLV and GIF without an index
// entry before the start) has the file opened anew.
int TFFDecoder::seekToStart() {
    if (!m_fmt) return -1;
    m_prevTimeUs = kNoTime;
    m_offsetUs = 0;
    if (!m_readSinceOpen) return 0; // nothing read since the file was opened
    m_hasHeld = false;
    noteTime();
    if (readsFromAnyByte(m_fmt->iformat)) {
        if (ff().av_seek_frame(m_fmt.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0) return 0;
    }
    const int index = m_firstVideo >= 0 ? m_firstVideo : m_seekIndex;
    const AVStream* st = index >= 0 ? m_fmt->streams[index] : nullptr;
    if (!st) {
        if (ff().av_seek_frame(m_fmt.get(), -1, INT64_MIN / 2, AVSEEK_FLAG_BACKWARD) >= 0) return 0;
        return reopen() ? 0 : -1;
    }
    // A second before the first time stamp (below every index entry), then the first time
    // stamp itself.
    const int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t before =
        first - ff().av_rescale_q(1000000, AVRational{1, 1000000}, st->time_base);
    for (const int64_t ts : {before, first}) {
        noteTime();
        int ret = ff().avformat_seek_file(m_fmt.get(), index, INT64_MIN, ts, ts, 0);
        if (ret >= 0 && landedAtStart()) return 0;
        noteTime();
        ret = ff().av_seek_frame(m_fmt.get(), index, ts, AVSEEK_FLAG_BACKWARD);
        if (ret >= 0 && landedAtStart()) return 0;
    }
    return reopen() ? 0 : -1;
}

// Seeks so that the first picture decoded next has a time at or before timeUs, and keeps
// that picture waiting for Decode. Steps further back (1 s, 2 s, 4 s ...) while the demuxer
// lands late, down to the start of the file.
bool TFFDecoder::seekAtOrBefore(int64_t timeUs) {
    int64_t back = 0;
    for (;;) {
        // Taken anew each time: a seek to the start may open the file again.
        if (!m_fmt) return false;
        const AVStream* st = m_fmt->streams[m_seekIndex];
        const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const int64_t want = timeUs - back;
        // A stream without time stamps is only placed by counting from its start.
        const bool toStart = want <= 0 || m_noTimes;
        int ret;
        if (toStart) {
            ret = seekToStart();
        } else {
            int64_t ts = ff().av_rescale_q(want, AVRational{1, 1000000}, st->time_base);
            if (const int64_t o = originTs(st); o != AV_NOPTS_VALUE) ts += o;
            noteTime();
            m_hasHeld = false;
            m_readSinceOpen = true;
            m_prevTimeUs = kNoTime;
            m_offsetUs = 0;
            ret = ff().avformat_seek_file(m_fmt.get(), m_seekIndex, INT64_MIN, ts, ts, 0);
            if (ret < 0)
                ret = ff().av_seek_frame(m_fmt.get(), m_seekIndex, ts, AVSEEK_FLAG_BACKWARD);
            if (ret < 0) {
                // Nothing lies before it: take the start.
                ret = seekToStart();
                if (ret >= 0) {
                    if (m_codec.get()) ff().avcodec_flush_buffers(m_codec.get());
                    m_eof = m_eofPkt = false;
                    m_readError = 0;
                    m_pending = false;
                    return true;
                }
            }
        }
        if (ret < 0 || !m_fmt) return false;
        if (m_codec.get()) ff().avcodec_flush_buffers(m_codec.get());
        m_eof = m_eofPkt = false;
        m_readError = 0;
        m_pending = false;
        if (!video || toStart) return true;
        // Where did it land? The first picture tells; it waits for the next Decode.
        if (!openCodec()) return true;
        const int64_t saved = m_skipBeforeUs;
        m_skipBeforeUs = kNoTime;
        const bool got = receiveNext();
        m_skipBeforeUs = saved;
        if (!got) {
            // Nothing after the landing place (a seek beyond the last key frame's pictures
            // or a read error): try further back.
            if (m_eof && back < timeUs) {
                back = stepBack(back, timeUs);
                continue;
            }
            return true;
        }
        // A picture that is no key frame, or that the codec flags as damaged, was decoded
        // without its references (a demuxer that landed between key frames): go back further.
        const bool whole = m_scratch->key_frame && !(m_scratch->flags & AV_FRAME_FLAG_CORRUPT);
        const int64_t landed = scratchTimeUs();
        if (whole && (landed == kNoTime || landed <= timeUs)) {
            m_pending = true;
            return true;
        }
        log::debug(format("seek to %lld us landed at %lld us; stepping back",
                          static_cast<long long>(timeUs), static_cast<long long>(landed)));
        back = stepBack(back, timeUs);
    }
}

bool TFFDecoder::Seek(int64_t timeUs, unsigned flags) {
    if (!m_fmt) {
        setError("file not loaded.");
        return false;
    }
    if (isStill()) {
        setError("\"image2\" format cannot to be seeked.");
        return false;
    }
    if (m_seekIndex < 0 && m_firstVideo >= 0) chooseStream(-1);

    if (m_codec.get()) ff().avcodec_flush_buffers(m_codec.get());
    m_eof = m_eofPkt = false;
    m_readError = 0;
    m_pending = false;
    resetPicture();

    bool ok;
    if (!(flags & (SeekByte | SeekAny | SeekFrame)) && m_seekIndex >= 0) {
        ok = seekAtOrBefore(timeUs);
    } else {
        int64_t target = timeUs;
        const AVStream* st = m_seekIndex >= 0 ? m_fmt->streams[m_seekIndex] : nullptr;
        if (target == 0 && m_streamRate.den != 0 && st &&
            st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            int64_t frameUs =
                m_streamRate.num ? 1000000LL * m_streamRate.den / m_streamRate.num : 40000;
            target = -(frameUs / 2);
        }
        ok = seekTo(target, flags) >= 0;
    }
    if (!ok) {
        setError(format("%s.%s: could not seek to position %0.3f seconds", kClass, "Seek()",
                        static_cast<double>(timeUs) / 1000000.0));
        return false;
    }
    return true;
}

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
