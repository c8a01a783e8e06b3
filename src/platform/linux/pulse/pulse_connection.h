#pragma once

// One client connection to the sound server: a threaded main loop (its own thread, where every
// callback of this connection runs) and a context connected on it.
//
// Every wait for the server has a deadline: the device list is asked for on the UI thread, and
// a sound server that hangs must not freeze the application.

#include "util/result.h"

#include <functional>
#include <memory>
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

    // Called on the main loop's thread when a ready connection breaks (the server went away).
    // Set it with the main loop locked.
    void on_failure(std::function<void(const std::string& message)> handler) {
        m_on_failure = std::move(handler);
    }

private:
    PulseConnection() = default;
    void state_changed();

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::function<void(const std::string&)> m_on_failure;
    bool m_was_ready = false;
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
