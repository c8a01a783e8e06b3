#pragma once

// The one process-wide "the program is ending" signal. The exit path raises it before it stops
// the async runtime; every wait on the outside world that could outlast Exit (a sign-in waiting
// for its browser, a request to a silent service, a paste waiting for keys to come up) watches
// it and ends early, so that quitting never waits for the world. Raised once, never lowered.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quillon::quit {

namespace detail {
struct State {
    std::mutex mutex;
    std::condition_variable raised;
    bool requested = false;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> watchers;
};
inline State& state() {
    static State s;
    return s;
}
} // namespace detail

// True once the program has begun to exit.
inline bool requested() {
    auto& s = detail::state();
    std::lock_guard lock(s.mutex);
    return s.requested;
}

// Raises the signal: wakes every sleeper and runs every watcher once, on the calling thread.
// Later calls do nothing.
inline void request() {
    auto& s = detail::state();
    std::map<std::uint64_t, std::function<void()>> watchers;
    {
        std::lock_guard lock(s.mutex);
        if (s.requested)
            return;
        s.requested = true;
        watchers.swap(s.watchers);
    }
    s.raised.notify_all();
    for (auto& [id, watcher] : watchers)
        watcher();
}

// Sleeps for `duration`, or less when the signal is raised meanwhile. False when quitting.
template <typename Rep, typename Period>
bool sleep_for(std::chrono::duration<Rep, Period> duration) {
    auto& s = detail::state();
    std::unique_lock lock(s.mutex);
    return !s.raised.wait_for(lock, duration, [&] { return s.requested; });
}

// Runs `watcher` once when the signal is raised (at once, on this thread, if it already was)
// for as long as the returned object lives. The watcher must not block, and must hold what it
// touches by shared ownership: it may still be running on the quitting thread while the Watch
// is being destroyed.
class Watch {
public:
    explicit Watch(std::function<void()> watcher) {
        auto& s = detail::state();
        std::unique_lock lock(s.mutex);
        if (s.requested) {
            lock.unlock();
            watcher();
            return;
        }
        m_id = s.next_id++;
        s.watchers.emplace(m_id, std::move(watcher));
    }
    ~Watch() {
        if (m_id == 0)
            return;
        auto& s = detail::state();
        std::lock_guard lock(s.mutex);
        s.watchers.erase(m_id);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    std::uint64_t m_id = 0;
};

} // namespace quillon::quit
