// The decoder's input policy: which demuxers may read the file, which stream is the main
// video, where its pictures start (their origin) and how long it lasts (its span).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/ff_decoder.h"
#include "media/ff_decoder_parts.h"
#include "media/log.h"

namespace kv {
namespace decoder_parts {
namespace {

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

} // namespace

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

AVRational sampleAspectOf(const AVStream* st) {
    if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0)
        return st->sample_aspect_ratio;
    const AVRational codec = st->codecpar->sample_aspect_ratio;
    if (codec.num > 0 && codec.den > 0) return codec;
    return AVRational{0, 1};
}

} // namespace decoder_parts

using namespace decoder_parts;

// The time stamp, in the stream's time base, that counts as 0: the stream's start (for the
// main stream, its first packet's time when FFmpeg found no start, as in a program stream
// of one picture); for the main stream of a container that stores no presentation times
// (AVI), its first picture's, which a decoder's reordering puts a frame or two later.
int64_t TFFDecoder::originTs(const AVStream* st) const {
    int64_t t = st->start_time;
    if (t == AV_NOPTS_VALUE && m_startKnown && m_firstVideo >= 0 &&
        st == m_fmt->streams[m_firstVideo])
        t = m_firstPts;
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
    const int64_t ts = frameTs(m_scratch.get());
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (ts != AV_NOPTS_VALUE && ts > start &&
        ff().av_rescale_q(ts - start, st->time_base, AVRational{1, 1000000}) <= 1000000)
        m_shiftTs = ts - start;
    m_pending = true;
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
    // MPEG-1 and MPEG-2 decoders hand each picture out a packet late. Containers made
    // for them (program and transport streams) write decoding times that allow for it,
    // before the presentation times; where the first packet's two times are one and no
    // packet read here has its decoding time first (AVI, ASF), a picture without a time of
    // its own gets the next packet's (see frameTs).
    const AVCodecID codec = st->codecpar->codec_id;
    m_handedOutLate = (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) &&
                      m_firstPts != AV_NOPTS_VALUE && m_firstPts == m_firstDts;
    // A raw video stream has no times of its own: where FFmpeg's parser counts some for
    // it, they run a frame late for pictures that come out of the decoder a packet late
    // (raw MPEG-1/2: all of them where B-frames are reordered, the third on where they are
    // not), and they do not survive a seek (it lands by bytes, and the count starts again
    // there), so its pictures are counted from its start too.
    m_noTimes = isRawVideoStream();
    const AVRational tb = st->time_base;
    const AVRational us{1, 1000000};
    // A length FFmpeg estimated from the last packets' times (program and transport
    // streams) can stop short: it misses the pictures of packets that carry no time, and
    // at times the latest time itself. The tail is read to find both.
    int64_t statedUs = -1;
    // A stream that starts before zero may state its end time as its length (ASF and
    // SMJPEG writers do), and WTV states its last picture's time (see below), without that
    // picture's own duration: the file's tail, where it is cheap to reach, tells the rest.
    bool tailOnly = false;
    const bool statesLastTime = std::string_view(m_fmt->iformat->name) == "wtv";
    // A length guessed from the stated bit rate (raw MPEG video: a header's "variable" rate
    // makes 2 s into 1.5 ms) is no length at all: the packets' times tell.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 &&
        m_fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        statedUs = ff().av_rescale_q(st->duration, tb, us);
        // WTV's stated length is its last picture's time, counted from zero, not from
        // the recording's start.
        if (statesLastTime && st->start_time != AV_NOPTS_VALUE && st->start_time > 0 &&
            st->duration > st->start_time)
            statedUs = ff().av_rescale_q(st->duration - st->start_time, tb, us);
        if (m_fmt->duration_estimation_method != AVFMT_DURATION_FROM_PTS ||
            st->start_time == AV_NOPTS_VALUE) {
            m_spanUs = statedUs;
            if ((st->start_time == AV_NOPTS_VALUE || st->start_time >= 0) && !statesLastTime)
                return;
            tailOnly = true;
        }
    }
    int64_t first = st->start_time;
    if (first == AV_NOPTS_VALUE) first = m_firstPts != AV_NOPTS_VALUE ? m_firstPts : m_firstDts;
    const int64_t size = m_io ? ff().avio_size(m_io.get()) : -1;
    const bool byteSeek = !(m_fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) && size > 0;
    int64_t lastEnd = AV_NOPTS_VALUE;
    int64_t packets = 0;
    bool anyTime = false;
    // From the tail's first key frame on: the presentation times seen, and how many packets
    // had none.
    bool keySeen = false;
    std::vector<int64_t> times;
    int64_t untimed = 0;
    PacketPtr pkt(ff().av_packet_alloc());
    // The tail first, then more of it, then the whole file.
    for (int64_t window = 4 << 20; pkt && lastEnd == AV_NOPTS_VALUE; window *= 8) {
        const bool whole = !byteSeek || window >= size;
        if (tailOnly && (!byteSeek || window > (4 << 20))) break;
        noteTime();
        if (whole) {
            m_readSinceOpen = true;
            if (seekToStart() < 0 || !m_fmt) break;
        } else if (ff().av_seek_frame(m_fmt.get(), -1, size - window, AVSEEK_FLAG_BYTE) < 0) {
            if (tailOnly) break;
            continue;
        } else {
            m_hasHeld = false;
        }
        m_readSinceOpen = true;
        packets = 0;
        keySeen = false;
        times.clear();
        untimed = 0;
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
                // Decoding times before presentation times allow for the decoder's delay.
                if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->dts < pkt->pts)
                    m_handedOutLate = false;
                keySeen = keySeen || (pkt->flags & AV_PKT_FLAG_KEY);
                if (keySeen) {
                    if (pkt->pts != AV_NOPTS_VALUE)
                        times.push_back(pkt->pts);
                    else
                        ++untimed;
                }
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
    const int64_t beyondEnd = untimedEnd(times, untimed);
    if (statedUs > 0) {
        // The estimate may also stop short of the latest time the tail holds.
        m_spanUs = statedUs;
        for (const int64_t end : {lastEnd, beyondEnd})
            if (end != AV_NOPTS_VALUE && end > first)
                m_spanUs = std::max(m_spanUs, ff().av_rescale_q(end - first, tb, us));
    } else if (beyondEnd != AV_NOPTS_VALUE && first != AV_NOPTS_VALUE && beyondEnd > first &&
               (lastEnd == AV_NOPTS_VALUE || beyondEnd > lastEnd)) {
        m_spanUs = ff().av_rescale_q(beyondEnd - first, tb, us);
    } else if (lastEnd != AV_NOPTS_VALUE && first != AV_NOPTS_VALUE && lastEnd > first) {
        m_spanUs = ff().av_rescale_q(lastEnd - first, tb, us);
    } else if (!anyTime && packets > 0) {
        // No time stamps at all: the pictures follow one another at the frame rate.
        m_noTimes = true;
        m_spanUs = framesToUs(packets);
    } else if (m_fmt->duration != AV_NOPTS_VALUE && m_fmt->duration > 0) {
        m_spanUs = m_fmt->duration;
    }
    // A single picture without a stated length lasts one frame.
    if (m_spanUs <= 0 && m_startKnown) m_spanUs = frameStepUs();
    m_hasHeld = false;
    m_readSinceOpen = true;
    if (m_fmt && seekToStart() < 0) log::warning("cannot go back to the start of " + m_fileName);
}

// The end of the last picture, in the stream's time base, when packets without a time follow
// the latest time seen: times are the presentation times of a run of packets from a key
// frame to the end of the file, untimed how many of that run had none. At a constant frame
// rate every picture has a slot of its own; untimed packets first fill the slots missing
// between the earliest and the latest time (pictures reordered around them), and each one
// left over is one more frame after the latest. No time (AV_NOPTS_VALUE) when none is
// left over, as when a time jump leaves more missing slots than untimed packets.
int64_t TFFDecoder::untimedEnd(std::vector<int64_t> times, int64_t untimed) const {
    if (untimed <= 0 || times.empty()) return AV_NOPTS_VALUE;
    const AVRational tb = m_fmt->streams[m_firstVideo]->time_base;
    const int64_t step = ff().av_rescale_q(frameStepUs(), AVRational{1, 1000000}, tb);
    if (step <= 0) return AV_NOPTS_VALUE;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const int64_t slots = (times.back() - times.front() + step / 2) / step + 1;
    const int64_t holes = slots - static_cast<int64_t>(times.size());
    const int64_t after = untimed - holes;
    if (after <= 0) return AV_NOPTS_VALUE;
    return times.back() + (after + 1) * step;
}

namespace {
// The video's frame rate as it states it; 25 when it states none.
AVRational statedRate(const AVFormatContext* fmt, int video) {
    if (video < 0 || !fmt) return {25, 1};
    const AVStream* st = fmt->streams[video];
    const AVRational r =
        (st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate : st->r_frame_rate;
    return r.num > 0 && r.den > 0 ? r : AVRational{25, 1};
}
} // namespace

// A raw elementary video stream (its demuxer hands on the codec's own bit stream, its
// times, if any, counted by FFmpeg's parser).
bool TFFDecoder::isRawVideoStream() const {
    static constexpr std::string_view kRawDemuxers[] = {
        "mpegvideo", "m4v",  "h261", "h263",  "h264", "hevc",      "vvc",
        "cavsvideo", "avs2", "avs3", "dirac", "vc1",  "ingenient", "dnxhd"};
    if (!m_fmt || !m_fmt->iformat || !m_fmt->iformat->name) return false;
    const std::string_view name = m_fmt->iformat->name;
    return std::find(std::begin(kRawDemuxers), std::end(kRawDemuxers), name) !=
           std::end(kRawDemuxers);
}

// One frame's duration at the stream's frame rate (25 per second when it states none).
int64_t TFFDecoder::frameStepUs() const {
    const AVRational r = statedRate(m_fmt.get(), m_firstVideo);
    return std::max<int64_t>(1, 1000000LL * r.den / r.num);
}

int64_t TFFDecoder::framesToUs(int64_t n) const {
    const AVRational r = statedRate(m_fmt.get(), m_firstVideo);
    // A rate over a frame a microsecond counts as that, as the step does.
    if (1000000LL * r.den < r.num) return n;
    return ff().av_rescale_q(n, AVRational{r.den, r.num}, AVRational{1, 1000000});
}

bool TFFDecoder::isStill() const {
    if (!m_fmt || !m_fmt->iformat) return false;
    std::string name = m_fmt->iformat->name;
    // "image2" reads picture files; the "*_pipe" demuxers read one picture file by content.
    return name == "image2" || (name.size() > 5 && name.ends_with("_pipe"));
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

} // namespace kv
