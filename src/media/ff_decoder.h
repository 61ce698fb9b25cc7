// TFFDecoder: opens one video file through the FFmpeg libraries, reports its facts,
// seeks, decodes the pictures of its first video stream and copies them into a Picture.
//
// Used from one thread at a time (the program's UI thread). Calls block; a blocking open,
// read or seek is abandoned after ReadTimeout milliseconds. Failures are reported by the
// result and LastErrMsg(); only LoadFile without the libraries and an unsupported
// BitmapBitsPixel throw.
//
// A user's file is opened as a local file and nothing else: the path is made absolute
// and read through an I/O context of our own on "file:" + path, only the file protocol
// is allowed, playlist and network demuxers are left out, nested opens of other files are
// refused, and probing and picture size are bounded. A file that pretends to be a
// playlist or a numbered picture sequence is refused or read as itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "imaging/ycc_picture.h"
#include "media/ff_deinterlace.h"
#include "media/ff_loader.h"
#include "media/ff_orientation.h"
#include "media/ff_ptr.h"

namespace kv {

// The decoder's "no time": below every time.
inline constexpr int64_t kNoTime = INT64_MIN;

struct Rational {
    int32_t num = 0;
    int32_t den = 1;
    bool operator==(const Rational&) const = default;
};

// The held picture (FPicture).
struct TFrameInfo {
    int PixFmt = -1;
    int Width = -1;
    int Height = -1;
    bool IsKeyFrame = false;
    bool IsInterlaced = false;
    bool IsTopFieldFirst = false;
    int PictureType = 0;
    int64_t PTS = kNoTime;       // microseconds from the video stream's start
    int64_t PacketDTS = kNoTime; // in the stream's time base
    int64_t PacketPTS = kNoTime; // in the stream's time base
    int StreamIndex = -1;
    int64_t Position = -1; // byte position of the packet in the file
    bool Ready = false;
};

struct TFileStreamInfo {
    int64_t StartTime = kNoTime; // microseconds
    int64_t Duration = -1;       // microseconds, -1 when the container does not know it
    int64_t BitRate = -1;
};

struct TVideoStreamInfo {
    std::string CodecName;
    int64_t StartTime = -1; // microseconds
    int64_t Duration = -1;  // microseconds
    int64_t BitRate = -1;
    int Width = -1;  // as stored
    int Height = -1; // as stored
    // The size pictures are shown at: upright (the display matrix applied) and with square
    // pixels (the width scaled by the sample aspect ratio, rounded to an even number).
    // CopyToBitmap delivers pictures of this size.
    int DisplayWidth = -1;
    int DisplayHeight = -1;
    DisplayTransform Transform = DisplayTransform::None;
    Rational SAR{0, 1};
    Rational DAR{0, 1};
    int PixFmt = -1;
    Rational FrameRate{0, 1}; // average rate when both parts are non-zero, else the base rate
    Rational BaseRate{0, 1};  // the rate every time stamp of the stream falls on
};

enum SeekFlag : unsigned {
    SeekBackward = 1, // AVSEEK_FLAG_BACKWARD
    SeekByte = 2,     // AVSEEK_FLAG_BYTE
    SeekAny = 4,      // AVSEEK_FLAG_ANY
    SeekFrame = 8,    // AVSEEK_FLAG_FRAME
};

class TFFDecoder {
public:
    TFFDecoder();
    ~TFFDecoder();
    TFFDecoder(const TFFDecoder&) = delete;
    TFFDecoder& operator=(const TFFDecoder&) = delete;

    // Loads the decoder's library set (see TFFLoader::LoadAVLib).
    bool LoadAVLib(const std::string& folder);
    bool AVLibLoaded() const;

    // Opens a file; any open file is closed first. formatName empty lets the demuxer
    // probe. On true no picture is held yet. Throws std::runtime_error
    // "Library %s not loaded." without the libraries.
    bool LoadFile(const std::string& fileName, const std::string& formatName = {});
    void CloseFile();
    bool IsOpen() const { return m_fmt != nullptr; }

    TFileStreamInfo FileStreamInfo();
    // The main video stream (the one a player shows: see SelectVideoStream) and its facts.
    TVideoStreamInfo FirstVideoStreamInfo();
    int FirstVideoStreamIndex() const { return m_firstVideo; }
    // Makes the file's stream `index` the main video stream. On open the main one is the
    // stream a player shows: no cover picture; the one a container marks as its default
    // on purpose; else the largest. False (nothing changed) when index is no video stream.
    bool SelectVideoStream(int index);
    // The main video stream's length as players show it: from its first picture's time to
    // the end of its last, in microseconds; -1 when nothing tells. Found on open from the
    // stream's own length, else from the last packets' times, else (no time stamps at all)
    // by counting its pictures at its frame rate.
    int64_t VideoSpanUs() const { return m_spanUs; }
    // One tick of the main video stream's time stamps, in microseconds rounded up.
    int64_t TimeTickUs() const;
    // Whether the container may start its time stamps again inside the file (MPEG
    // transport and program streams): a jump back of a second or more is then taken as
    // the next picture, and times go on from the one before.
    bool HasTimeJumps() const;

    // Whether the pictures' times are counted from the start of the stream at its frame
    // rate (a stream without time stamps of its own): a seek then decodes from the start,
    // so going forward is never slower than seeking.
    bool TimesCounted() const { return m_noTimes; }

    // Whether the pictures of the video stream in use (before the first Decode, the first
    // video stream) carry transparency: a pixel format with alpha, or VP8/VP9 whose alpha
    // travels beside the picture (WebM alpha_mode 1; such streams are decoded with libvpx,
    // which reads it). CopyToBitmap at 32 bits then delivers it (Picture::alpha).
    bool HasAlpha() const;

    // Decodes the next picture of the stream (-1: the stream in use, at first the first
    // video stream). True when a new picture is held in FPicture.
    bool Decode(int streamIndex = -1);

    // Seeks to timeUs (flags: SeekFlag bits). Afterwards no picture is held; the next
    // Decode returns the first picture at or after the position the demuxer chose.
    //
    // A time seek (no byte, any or frame flag) lands at or before timeUs: the first picture
    // the next Decode returns has a time at or before timeUs (or no time stamp), unless
    // timeUs lies before the stream's first picture. Demuxers that land late (MPEG program
    // and transport streams, MOV with edit lists) are sought again further back, down to
    // the start of the file. A seek to the start (timeUs <= 0) reads the file from its
    // beginning, so the first picture decodes whole.
    bool Seek(int64_t timeUs, unsigned flags = 0);

    // Copies the held picture into bmp (its size and depth are replaced): BitmapBitsPixel
    // 32 gives blue, green, red, unused; 24 gives blue, green, red. Top row first, colours
    // converted with the picture's own matrix and range (HDR tone-mapped to SDR), upright
    // and with square pixels (see TVideoStreamInfo::DisplayWidth). False without a held
    // picture (bmp untouched) or when no converter can be made (bmp black).
    bool CopyToBitmap(Picture& bmp);

    // Hands out the held picture's planes without a copy (they stay valid while out holds
    // them, also after the decoder moves on) for the JPEG writer, which converts them to
    // the file's colours itself (see YccPicture): when CopyToBitmap would give the same
    // picture in BGR, an 8-bit 4:2:0 picture that is not HDR, needs no display transform
    // and has square pixels. False (out untouched) otherwise and without a held picture.
    bool ShareYccPicture(YccPicture& out);

    // Pictures whose presentation time lies before timeUs and that no other picture needs
    // may be left undecoded (a caller decoding forward to a time does not want them).
    // kNoTime decodes every picture again. Pictures at or after timeUs are always decoded.
    void setSkipBefore(int64_t timeUs) { m_skipBeforeUs = timeUs; }

    int BitmapBitsPixel() const { return m_bitsPixel; }
    // 24 or 32; other values throw std::invalid_argument "Invalid BitsPixel %d".
    void setBitmapBitsPixel(int bits);

    // Milliseconds after which a blocking open, probe, read or seek is abandoned.
    int ReadTimeout = 30000;

    TFrameInfo FPicture;
    const std::string& LastErrMsg() const { return m_lastErr; }

    // The name of the demuxer of the open file ("" when closed).
    std::string FormatName() const;

    // The value of the open file's container metadata entry `key` (case does not matter,
    // e.g. "creation_time"); "" when closed or absent.
    std::string ContainerTag(const std::string& key) const;

    // Threads FFmpeg decodes with, for files opened from now on; 0 (the default) lets it
    // use one per core. Several decoders running side by side share the cores this way.
    int DecodeThreads = 0;

    // Which pictures CopyToBitmap and ShareYccPicture deinterlace (see ff_deinterlace.h);
    // progressive pictures under Auto leave the decoder exactly as decoded. May change at
    // any time; it applies from the next picture copied.
    DeinterlaceMode Deinterlace = DeinterlaceMode::Auto;

    // The open file's demuxer context (null when closed), for a component that reads the
    // packets itself (the transcoding engine). Owned by the decoder.
    AVFormatContext* FormatContext() const { return m_fmt.get(); }
    // The next packet of the file for such a component: a packet the decoder kept back
    // (it looks at the first one on open) comes first. FFmpeg's av_read_frame result.
    int ReadPacket(AVPacket* pkt);
    // The component moved the demuxer itself: no packet is kept back any more.
    void ForgetHeldPacket() {
        m_hasHeld = false;
        m_readSinceOpen = true;
    }

private:
    bool acceptPath(const std::string& fileName);
    bool openFile(const std::string& fileName);
    bool readStreams(const std::string& fileName);
    bool chooseStream(int index);
    int openInput(bool reportOptions);
    int chooseMainVideo() const;
    void recordStart();
    bool landedAtStart();
    bool reopen();
    void findSpan();
    int64_t untimedEnd(std::vector<int64_t> times, int64_t untimed) const;
    void findOrigin();
    int64_t originTs(const AVStream* st) const;
    int64_t frameStepUs() const;
    // The time of the n-th picture after the first at the stream's frame rate, kept exact
    // (a whole-microsecond step drifts a microsecond every few frames at 30000/1001).
    int64_t framesToUs(int64_t n) const;
    int64_t frameTs(const AVFrame* f) const;
    bool isRawVideoStream() const;
    int readPacket();
    bool receiveNext();
    int64_t scratchTimeUs() const;
    int seekTo(int64_t timeUs, unsigned flags);
    int seekToStart();
    bool seekAtOrBefore(int64_t timeUs);
    bool openCodec();
    const AVCodec* decoderFor(const AVStream* st) const;
    void resetPicture();
    void storePicture();
    bool isStill() const;
    void setError(std::string text);
    const AVFrame* heldPicture();
    void noteTime();
    static int interruptCallback(void* opaque);
    static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                      AVDictionary** options);

    IOPtr m_io;
    InputPtr m_fmt; // declared after m_io: it is released first
    CodecPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_frame; // the held picture's planes
    FramePtr m_scratch;
    bool m_pending = false; // a picture decoded by Seek waits in m_scratch
    SwsPtr m_sws;
    FrameDeinterlacer m_deint; // neighbour and filters for the held picture
    Picture m_unturned;        // the converted picture before the display transform
    int m_swsKey[6] = {-1, -1, -1, -1, -1, -1};

    std::string m_fileName;
    std::string m_absPath;
    int m_firstVideo = -1;
    int m_videoIndex = -1; // the stream Decode(-1) works on
    int m_seekIndex = -1;
    Rational m_streamRate{0, 1};
    DisplayTransform m_transform = DisplayTransform::None; // of the stream in use
    AVRational m_sar{0, 1};                                // of the stream in use
    bool m_eof = false;
    bool m_eofPkt = false;
    int m_readError = 0; // the read failure that started draining
    int64_t m_lastPts = kNoTime;
    int m_bitsPixel = 32;
    int64_t m_skipBeforeUs = kNoTime;
    std::chrono::steady_clock::time_point m_opStart;
    std::string m_probeName;                 // the name the demuxer is probed with
    const AVInputFormat* m_forced = nullptr; // the demuxer the caller named
    // The file's first video packet: kept back after a check of the start (m_hasHeld) and
    // where it lies, to tell whether a seek to the start got there.
    PacketPtr m_held;
    bool m_hasHeld = false;
    bool m_startKnown = false;
    int64_t m_firstPos = -1;
    int64_t m_firstDts = INT64_MIN;
    int64_t m_firstPts = INT64_MIN;
    bool m_readSinceOpen = false; // packets were taken since the file was opened
    int64_t m_spanUs = -1;
    bool m_noTimes = false;         // the main stream has no time stamps at all
    bool m_handedOutLate = false;   // untimed pictures carry the time of the packet after
    int64_t m_prevTimeUs = kNoTime; // the time of the picture decoded last
    int64_t m_untimedFrames = 0;    // pictures given times by count since the first
    int64_t m_offsetUs = 0;         // added to the stream's times after jumps back
    int64_t m_shiftTs = 0;          // the first picture's time after the stream's start
    std::string m_lastErr;
};

} // namespace kv
