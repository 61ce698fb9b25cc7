// The transcoding engine: task list, worker threads, event delivery.
#include "media/ff_encoder.h"

#include "media/log.h"

namespace kv {
namespace {

// Depth of engine event handlers running on this thread; Stop cannot wait from inside one.
thread_local int t_handlerDepth = 0;

// A depth rather than a flag, so a handler that runs inside another leaves the outer one still
// counted. The destructor lowers it even when the handler throws.
struct HandlerScope {
    HandlerScope() { ++t_handlerDepth; }
    ~HandlerScope() { --t_handlerDepth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

} // namespace

TFFEncoder::TFFEncoder(MainThreadCalls* calls) : m_calls(calls) {}

TFFEncoder::~TFFEncoder() {
    Shutdown();
    // Shutdown does not wait when it runs inside an event handler, and destroying a std::thread
    // that is still joinable ends the process.
    joinWorkers();
}

void TFFEncoder::Shutdown() {
    // The stop is asked for first: a hook that waits for it must not hold the hook lock
    // that detaching takes.
    Stop(false);
    OnProgress = nullptr;
    OnTerminate = nullptr;
    setVideoHooks(nullptr, nullptr);
    // By now the handlers are empty, so notifications delivered during this wait call nobody.
    Stop(true);
}

bool TFFEncoder::AVLibLoaded() const {
    return TFFLoader::instance().AVLibLoaded(EncoderLibraries);
}

bool TFFEncoder::LoadAVLib(const std::string& folder) {
    auto& loader = TFFLoader::instance();
    if (loader.LoadAVLib(folder, EncoderLibraries)) return true;
    m_lastErr = loader.LastErrMsg();
    return false;
}

void TFFEncoder::requireLibraries() const {
    if (!AVLibLoaded()) throw EncoderError("FFmpeg libraries not loaded.");
}

void TFFEncoder::requireIdle(const char* operation) const {
    if (m_working) throw EncoderError(std::string("Cannot ") + operation + " while working.");
}

int TFFEncoder::AddTask(const std::string& fileName, const std::string& inputOptions) {
    TInputOptions options;
    options.Options = inputOptions;
    return AddTask(fileName, options);
}

// Returns the new task's index, or -1 with the reason in m_lastErr when the input cannot be
// opened. Missing libraries or a run in progress throw instead.
int TFFEncoder::AddTask(const std::string& fileName, TInputOptions& options) {
    requireLibraries();
    requireIdle("AddTask");
    auto task = std::make_unique<TFFmpeg>();
    bool ok = false;
    try {
        ok = task->OpenInput(fileName, options, HaltOnInvalidOption);
    } catch (const std::exception& e) {
        m_lastErr = e.what();
        return -1;
    }
    if (!ok) {
        m_lastErr = task->LastError();
        return -1;
    }
    m_tasks.push_back(std::move(task));
    return static_cast<int>(m_tasks.size()) - 1;
}

int TFFEncoder::SetOutput(int taskIndex, const std::string& fileName, TOutputOptions& options) {
    requireIdle("SetOutput");
    if (taskIndex < 0 || taskIndex >= TaskCount()) {
        m_lastErr = "The task #" + std::to_string(taskIndex) + " had been released.";
        return -1;
    }
    TFFmpeg& task = *m_tasks[static_cast<size_t>(taskIndex)];
    if (!task.SetOutput(fileName, options, HaltOnInvalidOption)) {
        m_lastErr = task.LastError();
        return -1;
    }
    return 0;
}

void TFFEncoder::RemoveTask(int taskIndex) {
    requireIdle("RemoveTask");
    if (taskIndex < 0 || taskIndex >= TaskCount()) return;
    // Later tasks move down by one: with tasks 0, 1 and 2, removing 1 makes the old task 2 the new
    // task 1.
    m_tasks.erase(m_tasks.begin() + taskIndex);
}

void TFFEncoder::ClearTasks() {
    if (m_working) throw EncoderError("Cannot ClearTasks while working.");
    m_tasks.clear();
    m_lastErr.clear();
    std::lock_guard lock(m_runMutex);
    m_pending.clear();
    m_completed = 0;
}

// taskVideoHook holds the same lock while a hook runs, so this waits for a hook running on another
// thread to return before replacing it.
void TFFEncoder::setVideoHooks(HookEvent input, HookEvent output) {
    std::lock_guard lock(m_hookLock);
    m_inputHook = std::move(input);
    m_outputHook = std::move(output);
}

void TFFEncoder::joinWorkers() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_runMutex);
        // The threads are taken out under the lock but joined without it: a worker needs
        // m_runMutex to take its next task and to count it, so joining under the lock would never
        // end.
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

void TFFEncoder::Start(int threadCount, const RunSettings& run) {
    requireIdle("StartTask");
    // The last run's workers have delivered everything and are leaving; from inside the
    // run's last notification one of them still waits for this thread, so it cannot be
    // joined here.
    if (t_handlerDepth > 0 && m_liveWorkers > 0)
        throw EncoderError("Cannot StartTask while working.");
    // Workers read m_run while delivering events, so the old ones must be gone before it is
    // overwritten.
    joinWorkers();
    m_run = run;
    {
        std::lock_guard lock(m_runMutex);
        m_pending.assign(m_tasks.size(), true);
        m_completed = 0;
        m_runEndSent = false;
    }
    // A stop asked of the last run would otherwise carry over and end this one's tasks
    // unconverted.
    for (auto& task : m_tasks)
        task->ResetStop();
    m_stopping = false;
    m_working = true;
    // Without tasks no worker would ever count the run to its end, so the end is announced here,
    // with task index -1.
    if (m_tasks.empty()) {
        m_working = false;
        deliverTermination({-1, true, false, {}});
        return;
    }
    // With no threads asked for, the tasks run on the caller's thread and Start returns after the
    // last one.
    if (threadCount <= 0) {
        ++m_liveWorkers;
        workerLoop();
        return;
    }
    const int count = std::min<int>(threadCount, TaskCount());
    std::lock_guard lock(m_runMutex);
    for (int i = 0; i < count; ++i) {
        // Counted before the thread exists, so Stop cannot read zero while a worker is starting.
        ++m_liveWorkers;
        m_workers.emplace_back([this] { workerLoop(); });
    }
}

bool TFFEncoder::takeNext(int& index) {
    std::lock_guard lock(m_runMutex);
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i]) {
            m_pending[i] = false;
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void TFFEncoder::workerLoop() {
    int index = -1;
    // A stop does not break this loop: the remaining tasks are still taken and reported as
    // unfinished, so m_completed reaches the task count and the run's end is sent.
    while (takeNext(index)) {
        TFFmpeg& task = *m_tasks[static_cast<size_t>(index)];
        TTerminateInfo info;
        info.TaskIndex = index;
        if (m_stopping) {
            // Stopped before it started: it ends without converting.
            info.Finished = false;
        } else {
            task.Run(*this, index, m_run.ProgressInterval);
            info.Finished = task.Finished();
            info.Exception = task.Exception();
            info.ExceptionMsg = task.ExceptionMsg();
        }
        deliverTermination(info);
        bool runEnds = false;
        {
            std::lock_guard lock(m_runMutex);
            ++m_completed;
            if (m_completed == m_tasks.size() && !m_runEndSent) {
                m_runEndSent = true;
                runEnds = true;
            }
        }
        if (runEnds) {
            // The run ends only after the last task's own notification has been delivered.
            m_working = false;
            // m_working is already false, so the handler may change the task list.
            deliverTermination({-1, true, false, {}});
        }
    }
    --m_liveWorkers;
    if (m_calls) m_calls->wake();
}

void TFFEncoder::onMain(const std::function<void()>& fn) {
    // The scope opens inside the call, so the depth rises on the thread that runs the handler,
    // which may not be the worker's.
    auto scoped = [&fn] {
        HandlerScope scope;
        fn();
    };
    if (m_run.TriggerEventInMainThread && m_calls) {
        m_calls->run(scoped);
    } else {
        // An exception that left a worker thread would end the process.
        try {
            scoped();
        } catch (const std::exception& e) {
            log::error(std::string("error in an engine event handler: ") + e.what());
        }
    }
}

void TFFEncoder::deliverTermination(const TTerminateInfo& info) {
    std::lock_guard lock(m_terminateLock);
    onMain([&] {
        // Tested at the moment of the call, so a handler cleared while the event was queued is not
        // called.
        if (OnTerminate) OnTerminate(*this, info);
    });
}

void TFFEncoder::taskProgress(TFFmpeg&, TProgressInfo& info) {
    std::lock_guard lock(m_progressLock);
    onMain([&] {
        if (OnProgress) OnProgress(*this, info);
    });
}

// Hooks run on the calling thread, not through onMain, and one at a time across all tasks. False
// means that no hook is set.
bool TFFEncoder::taskVideoHook(TFFmpeg&, HookKind kind, THookInfo& info) {
    std::lock_guard lock(m_hookLock);
    HookEvent& handler = kind == HookKind::VideoInput ? m_inputHook : m_outputHook;
    if (!handler) return false;
    HandlerScope scope;
    handler(*this, info);
    return true;
}

void TFFEncoder::Stop(bool wait) {
    m_stopping = true;
    for (auto& task : m_tasks)
        task->RequestStop();
    if (!wait) return;
    if (t_handlerDepth > 0) {
        log::warning("Stop(true) called from an engine event handler: not waiting");
        return;
    }
    const bool main = m_calls && m_calls->isMainThread();
    // A worker may be waiting for the main thread to run its event, so the main thread keeps
    // delivering until no worker is live; joining straight away could block both. Other threads go
    // directly to the join.
    while (m_liveWorkers > 0) {
        if (!main) break;
        m_calls->deliverPending();
        m_calls->letEventsRun();
        m_calls->waitAndDeliver(std::chrono::milliseconds(20));
    }
    joinWorkers();
}

} // namespace kv
