// TFFEncoder: the transcoding engine. It holds a list of conversion tasks (TFFmpeg), runs
// each on a worker thread of its own, and reports progress and termination through events
// that arrive on the main thread while the reporting thread waits. Video hooks run on the
// worker thread.
//
// Thread use: every operation is called from the main thread (the thread that created
// `calls`). Events: OnProgress and OnTerminate run on the main thread (through `calls`;
// without one, on the reporting thread); OnVideoInputHook and OnVideoOutputHook run on a
// worker thread, one hook call at a time for the whole engine. Assign the progress and
// termination events on the main thread; assign the hooks with setVideoHooks.
//
// Misuse raises EncoderError ("FFmpeg libraries not loaded.", "Cannot %s while
// working."); other failures return a negative result with LastErrMsg().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/ff_encoder_calls.h"
#include "media/ff_ffmpeg.h"

namespace kv {

class EncoderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TFFmpegList = std::vector<std::unique_ptr<TFFmpeg>>;

// How one run behaves. Start takes a copy before any worker begins, and the workers read
// only that copy, so nothing changed during a run reaches its threads.
struct RunSettings {
    int ProgressInterval = 500;           // ms between two progress reports of a task
    bool TriggerEventInMainThread = true; // events through `calls` when there is one
};

class TFFEncoder : private TaskHost {
public:
    using ProgressEvent = std::function<void(TFFEncoder& sender, const TProgressInfo& info)>;
    using TerminateEvent = std::function<void(TFFEncoder& sender, const TTerminateInfo& info)>;
    using HookEvent = std::function<void(TFFEncoder& sender, THookInfo& info)>;

    // calls: how events reach the main thread; may be null (events then run on the
    // reporting thread). Not owned; must outlive the engine.
    explicit TFFEncoder(MainThreadCalls* calls = nullptr);
    // Stops a running conversion and waits for it.
    ~TFFEncoder();
    TFFEncoder(const TFFEncoder&) = delete;
    TFFEncoder& operator=(const TFFEncoder&) = delete;

    bool AVLibLoaded() const;
    // Loads the engine's library set from folder; on failure LastErrMsg() is the loader's.
    bool LoadAVLib(const std::string& folder);

    // Creates a task and opens its input; its index, or -1 with LastErrMsg() (no task
    // kept). options.FileName, when empty, becomes fileName.
    int AddTask(const std::string& fileName, TInputOptions& options);
    int AddTask(const std::string& fileName, const std::string& inputOptions = {});
    // Sets up the task's output and hooks; >= 0, or < 0 with LastErrMsg() (the task stays).
    int SetOutput(int taskIndex, const std::string& fileName, TOutputOptions& options);
    void RemoveTask(int taskIndex);
    void ClearTasks();
    int TaskCount() const { return static_cast<int>(m_tasks.size()); }
    TFFmpeg& Task(int index) { return *m_tasks.at(static_cast<size_t>(index)); }

    // Starts the tasks with the run's settings: threadCount > 0 runs at most that many at
    // once on worker threads and returns at once; 0 runs them one after another on the
    // calling thread.
    void Start(int threadCount, const RunSettings& run = {});
    // No further task starts; running tasks end at their next step. With wait, returns
    // only when every worker has ended and every termination notification (the run's
    // last one included) has been delivered; on the main thread it delivers the events
    // meanwhile. Called from inside one of the engine's own event handlers it cannot
    // wait for the handler's task and behaves as Stop(false).
    void Stop(bool wait);
    // Detaches the event handlers and the video hooks and stops a running conversion,
    // waiting for it. Nothing the owner handed in is called afterwards.
    void Shutdown();

    // True from Start until the run-ending notification has been delivered.
    bool Working() const { return m_working; }

    const std::string& LastErrMsg() const { return m_lastErr; }

    bool HaltOnInvalidOption = true; // an invalid option fails AddTask or SetOutput

    ProgressEvent OnProgress;
    TerminateEvent OnTerminate;
    // Attaches (or with null detaches) the video hooks. Waits while a hook call runs, so
    // after it returns a detached handler is not running and will not run again.
    void setVideoHooks(HookEvent input, HookEvent output);

private:
    void taskProgress(TFFmpeg& task, TProgressInfo& info) override;
    bool taskVideoHook(TFFmpeg& task, HookKind kind, THookInfo& info) override;
    void requireIdle(const char* operation) const;
    void requireLibraries() const;
    void workerLoop();
    bool takeNext(int& index);
    void deliverTermination(const TTerminateInfo& info);
    void onMain(const std::function<void()>& fn);
    void joinWorkers();

    MainThreadCalls* m_calls;
    TFFmpegList m_tasks;
    std::string m_lastErr;

    RunSettings m_run; // the running run's settings: set by Start before any worker runs

    // Run state, guarded by m_runMutex.
    std::mutex m_runMutex;
    std::vector<bool> m_pending;
    size_t m_completed = 0;
    bool m_runEndSent = false;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_liveWorkers{0};
    std::atomic<bool> m_working{false};
    std::atomic<bool> m_stopping{false};

    std::mutex m_progressLock;  // one progress report at a time
    std::mutex m_terminateLock; // one termination notification at a time
    std::mutex m_hookLock;      // one hook call at a time, and the hook handlers
    HookEvent m_inputHook;
    HookEvent m_outputHook;
};

} // namespace kv
