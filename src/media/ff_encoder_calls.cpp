// Main-thread calls for the transcoding engine's worker threads.
#include "media/ff_encoder_calls.h"

#include <exception>

#include "media/log.h"

namespace kv {

MainThreadCalls::MainThreadCalls() : m_mainThread(std::this_thread::get_id()) {}

MainThreadCalls::~MainThreadCalls() = default;

void MainThreadCalls::invoke(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log::error(std::string("error in an engine event handler: ") + e.what());
    } catch (...) {
        log::error("unknown error in an engine event handler");
    }
}

void MainThreadCalls::run(const std::function<void()>& fn) {
    if (isMainThread()) {
        invoke(fn);
        return;
    }
    // The call lives on this stack and the queue holds only its address, which works because run()
    // does not return before done is set.
    Call call{&fn};
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(&call);
    }
    m_queued.notify_all();
    callQueued();
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return call.done; });
}

int MainThreadCalls::deliverPending() {
    int count = 0;
    for (;;) {
        Call* call = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_calls.empty()) break;
            call = m_calls.front();
            m_calls.pop_front();
        }
        // Runs without the lock, so a handler may itself deliver queued calls. invoke() swallows
        // exceptions; otherwise done would stay false and the waiting thread would never return.
        invoke(*call->fn);
        {
            std::lock_guard lock(m_mutex);
            // Once done is set and the lock released, the waiting thread may return and destroy
            // the Call, so nothing may touch it after this block.
            call->done = true;
        }
        m_done.notify_all();
        ++count;
    }
    return count;
}

int MainThreadCalls::waitAndDeliver(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(m_mutex);
        m_queued.wait_for(lock, timeout, [&] { return !m_calls.empty() || m_woken; });
        // Cleared under the lock, so a wake() that came before the wait still ends it, once.
        m_woken = false;
    }
    return deliverPending();
}

void MainThreadCalls::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_queued.notify_all();
}

} // namespace kv
