// Seeking the decoder: to the start (read again from the first byte where the container
// cannot seek back) and to the last picture at or before a time, stepping further back
// where a demuxer lands after it.
#include <cstring>

#include "media/ff_decoder.h"
#include "media/ff_decoder_parts.h"
#include "media/log.h"

namespace kv {
namespace {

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

// How much further back the next try of a seek aims: 1 s, then twice as far each time,
// and at last the whole way to the start.
int64_t stepBack(int64_t back, int64_t timeUs) {
    if (back == 0) return 1000000;
    return back > timeUs / 2 ? timeUs : back * 2;
}

} // namespace

using namespace decoder_parts;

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

// The time of the picture in m_scratch, in microseconds from the stream's start.
int64_t TFFDecoder::scratchTimeUs() const {
    const AVStream* st = m_fmt->streams[m_videoIndex];
    int64_t ts = frameTs(m_scratch.get());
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

} // namespace kv
