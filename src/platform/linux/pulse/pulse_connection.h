#pragma once

// One client connection to the sound server: a threaded main loop (its own thread, where every
// callback of this connection runs) and a context connected on it. One connection serves any
// number of queries and streams; `ConnectionKeeper` holds the process's one for its life.
//
// Every wait for the server has a deadline: the device list is asked for on the UI thread, and
// a sound server that hangs must not freeze the application.

#include "util/result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>
#include <string>
#include <utility>

namespace quillon::pulse {

// How long one answer of the server may take.
inline constexpr pa_usec_t kServerTimeoutUsec = 5'000'000;

class PulseConnection {
public:
    // Connects and waits until the context is ready, has failed, or the deadline has passed.
    static Result<std::unique_ptr<PulseConnection>> open();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

    // The text of the context's last error. Call with the main loop locked.
    std::string last_error() const;

    // With the main loop locked: waits until `done` holds (true) or the server's deadline has
    // passed (false). The callbacks that make `done` true must call `signal`.
    bool wait_until(const std::function<bool()>& done);

    // With the main loop locked: waits until `operation` has completed, then releases it. False
    // when it was cancelled (the connection broke) or the server did not answer in time.
    bool wait_for(pa_operation* operation);

    // Wakes whoever waits on the main loop; used by every callback.
    void signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }

    // `handler` is called on the main loop's thread when the ready connection breaks (the server
    // went away). Add and remove with the main loop locked; the id removes it.
    using FailureHandler = std::function<void(const std::string& message)>;
    std::uint64_t add_failure_handler(FailureHandler handler);
    void remove_failure_handler(std::uint64_t id);

    // False once the connection has broken; it never recovers, a new one must be opened.
    bool usable() const { return !m_failed.load(); }

private:
    PulseConnection() = default;
    void state_changed();

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::map<std::uint64_t, FailureHandler> m_failure_handlers;
    std::uint64_t m_next_handler = 0;
    bool m_was_ready = false;
    std::atomic<bool> m_failed{false};
};

// The one connection of an audio service, opened on first use and kept: a recording start then
// costs no connection setup. A connection that broke (the sound server restarted) is replaced
// by a new one on the next `get`; streams on the old one hold it until they are released.
// Thread-safe.
class ConnectionKeeper {
public:
    Result<std::shared_ptr<PulseConnection>> get();

private:
    std::mutex m_mutex;
    std::shared_ptr<PulseConnection> m_connection;
};

// Holds the main loop's lock for a scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop)
        : m_mainloop(mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

} // namespace quillon::pulse
