// MainThreadCalls: how the transcoding engine's worker threads get a function run on the
// program's main thread and wait for it. The core knows no event loop: a worker queues the
// call and waits; the main thread runs queued calls when it is told one is waiting
// (callQueued, which a window implements by posting an event) or while it waits for the
// engine itself (deliverPending, waitAndDeliver).
//
// Tests and tools without a window use the class as it is and pump it with
// waitAndDeliver; the window overrides callQueued and letEventsRun.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kv {

class MainThreadCalls {
public:
    // The thread that constructs the object is the main thread.
    MainThreadCalls();
    virtual ~MainThreadCalls();
    MainThreadCalls(const MainThreadCalls&) = delete;
    MainThreadCalls& operator=(const MainThreadCalls&) = delete;

    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    // Runs fn on the main thread and returns after it has run. On the main thread fn runs
    // at once. An exception fn throws is logged and not passed on.
    void run(const std::function<void()>& fn);

    // Main thread: runs every call queued so far; returns how many ran.
    int deliverPending();

    // Main thread: waits at most timeout for a queued call or wake(), then delivers
    // whatever is queued. Returns how many calls ran.
    int waitAndDeliver(std::chrono::milliseconds timeout);

    // Ends a waitAndDeliver early (something the waiter should re-check has changed).
    void wake();

    // Lets the main thread's own pending events run while it waits for the engine (a
    // window processes its messages here). Default: nothing.
    virtual void letEventsRun() {}

protected:
    // A call has been queued from another thread; the main thread should call
    // deliverPending soon. Called without any lock held. Default: nothing (the main
    // thread pumps with waitAndDeliver).
    virtual void callQueued() {}

private:
    struct Call {
        const std::function<void()>* fn;
        bool done = false;
    };
    static void invoke(const std::function<void()>& fn);

    std::thread::id m_mainThread;
    std::mutex m_mutex;
    std::condition_variable m_queued; // a call was queued or wake() was called
    std::condition_variable m_done;   // a call has run
    std::deque<Call*> m_calls;
    bool m_woken = false;
};

} // namespace kv
