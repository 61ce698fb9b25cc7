// TFFmpeg: one conversion of the transcoding engine, described as the ffmpeg tool
// describes one: an input file with input options, an output file with output options.
// It opens the input (AddTask) and sets up the output (SetOutput) on the caller's thread,
// then runs on one worker thread: demux, decode, input hook, filter graph (user filters,
// frame rate, size, encoder pixel format), output hook, encode, mux.
//
// The input is opened by TFFDecoder and so under its rules for user files. The output is
// written to a temporary file beside the target and renamed over it once the trailer is
// written, so a failed conversion never leaves a broken file in place of an existing one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "media/ff_decoder.h"
#include "media/ff_options.h"

namespace kv {

// Input file and options of a task (AddTask). An empty FileName is set to the file name
// argument.
struct TInputOptions {
    std::string FileName;
    std::string Options; // ffmpeg-style input options
    std::string Presets; // not supported: must stay empty
    int32_t Tag = 0;
    void* Data = nullptr;
};

// Output file, options and hooks of a task (SetOutput). An empty FileName is set to the
// file name argument. Audio and raw-frame hooks and Join are not carried out.
struct TOutputOptions {
    std::string FileName;
    std::string Options; // ffmpeg-style output options
    std::string Presets; // not supported: must stay empty
    bool AudioInputHook = false;
    bool AudioOutputHook = false;
    bool VideoInputHook = false;  // every decoded video frame goes through OnVideoInputHook
    bool VideoOutputHook = false; // every frame about to be encoded goes through OnVideoOutputHook
    int32_t VideoHookBitsPixel = 32; // 8, 15, 16, 24 or 32
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    bool Join = false;
    int32_t Tag = 0;
    void* Data = nullptr;
};

struct TProgressInfo {
    int32_t TaskIndex = 0;
    int32_t FileIndex = 0;   // the output's index; -1 in a task's final report
    int32_t FrameNumber = 0; // frames encoded so far
    int32_t FPS = 0;         // frames encoded per second of work
    float Quality = 0;
    float BitRate = 0;           // kilobits per second of output time
    int64_t CurrentSize = 0;     // bytes written
    int64_t CurrentDuration = 0; // microseconds of output time reached
    int64_t TotalDuration = -1;  // microseconds expected; -1 unknown
};

struct TTerminateInfo {
    int32_t TaskIndex = 0; // -1 for the notification that ends a whole run
    bool Finished = false; // the task ended without a stop request
    bool Exception = false;
    std::string ExceptionMsg;
};

// One frame handed to a video hook. Bitmap holds the frame at VideoHookBitsPixel (32:
// blue, green, red, unused), top row first; a handler that leaves Update true must leave
// its size and depth as they are. StopHook true removes the hook for the rest of the task.
struct THookInfo {
    int32_t TaskIndex = 0;
    Picture* Bitmap = nullptr;
    int32_t FrameNumber = 0; // 1 for the first decoded frame of the stream
    int64_t PTS = 0;         // microseconds
    bool Update = true;
    bool StopHook = false;
};

enum class HookKind { VideoInput, VideoOutput };

class TFFmpeg;

// What a running task calls back: its progress reports and its video hooks.
class TaskHost {
public:
    virtual ~TaskHost() = default;
    virtual void taskProgress(TFFmpeg& task, TProgressInfo& info) = 0;
    // Calls the hook's handler; false when no handler is attached. Errors thrown by the
    // handler are passed on to the task, which logs them and keeps the frame unchanged.
    virtual bool taskVideoHook(TFFmpeg& task, HookKind kind, THookInfo& info) = 0;
};

class TFFmpeg {
public:
    TFFmpeg();
    ~TFFmpeg();
    TFFmpeg(const TFFmpeg&) = delete;
    TFFmpeg& operator=(const TFFmpeg&) = delete;

    // Parses the input options and opens the input file. False with LastError() set.
    bool OpenInput(const std::string& fileName, TInputOptions& options, bool haltOnInvalid);
    // Parses the output options and creates the output (its file is opened here). False
    // with LastError() set and the half-made output discarded. One output per task.
    bool SetOutput(const std::string& fileName, TOutputOptions& options, bool haltOnInvalid);

    bool HasInput() const { return m_input.IsOpen(); }
    bool HasOutput() const { return m_oc != nullptr; }

    // Runs the conversion on the calling thread until it ends or a stop is requested.
    // Never throws; the outcome is in Finished(), Exception(), ExceptionMsg().
    void Run(TaskHost& host, int32_t taskIndex, int progressIntervalMs);

    // Asks a running conversion to end at its next step (any thread).
    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }
    // Clears a stop request before a new run.
    void ResetStop() { m_stop = false; }

    bool Finished() const { return m_finished; }
    bool Exception() const { return m_exception; }
    const std::string& ExceptionMsg() const { return m_exceptionMsg; }
    const std::string& LastError() const { return m_lastError; }
    const std::string& OutputFileName() const { return m_target; }

private:
    struct Runtime;
    void discardOutput();
    void convert(TaskHost& host, Runtime& rt);
    void close(TaskHost& host, Runtime& rt);
    void onDecoded(TaskHost& host, Runtime& rt, AVFrame* frame);
    void buildDisplayGraph(Runtime& rt, const AVFrame* frame);
    void drainDisplay(TaskHost& host, Runtime& rt);
    void onDisplayed(TaskHost& host, Runtime& rt, AVFrame* frame);
    static void parseInto(AVFilterGraph* graph, AVFilterContext* src, AVFilterContext* sink,
                          const std::string& desc);
    void drainFilter(TaskHost& host, Runtime& rt);
    void onFiltered(TaskHost& host, Runtime& rt, AVFrame* frame);
    void encode(Runtime& rt, AVFrame* frame);
    void copyPacket(Runtime& rt, AVPacket* packet);
    void buildGraph(Runtime& rt, const AVFrame* frame);
    void openEncoder(Runtime& rt, const AVFrame* frame);
    void hook(TaskHost& host, Runtime& rt, HookKind kind, AVFrame* frame, int32_t number,
              int64_t ptsUs);
    void report(TaskHost& host, Runtime& rt, bool final);

    TFFDecoder m_input;
    int m_videoStream = -1;
    InputSettings m_in;
    OutputSettings m_out;
    AVFormatContext* m_oc = nullptr;
    const AVCodec* m_encoder = nullptr; // null for stream copy
    std::string m_target;
    std::string m_tempPath;
    bool m_inputHook = false;
    bool m_outputHook = false;
    int m_hookBits = 32;

    std::atomic<bool> m_stop{false};
    bool m_finished = false;
    bool m_exception = false;
    std::string m_exceptionMsg;
    std::string m_lastError;
};

} // namespace kv
