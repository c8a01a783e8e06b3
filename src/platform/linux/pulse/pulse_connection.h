#pragma once

// One client connection to the sound server: a threaded main loop (its own thread, where every
// callback of this connection runs) and a context connected on it.

#include "util/result.h"

#include <functional>
#include <memory>
#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>
#include <string>
#include <utility>

namespace quillon::pulse {

class PulseConnection {
public:
    // Connects and waits until the context is ready or has failed.
    static Result<std::unique_ptr<PulseConnection>> open();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

    // The text of the context's last error. Call with the main loop locked.
    std::string last_error() const;

    // Waits, with the main loop locked, until `operation` is no longer running, then releases
    // it. False when it was cancelled (the connection broke).
    bool wait_for(pa_operation* operation);

    // Wakes whoever waits in `wait_for` or on the main loop; used by every callback.
    void signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }

    // Called on the main loop's thread when a ready connection breaks (the server went away).
    // Set it with the main loop locked.
    void on_failure(std::function<void(const std::string& message)> handler) {
        m_on_failure = std::move(handler);
    }

private:
    PulseConnection() = default;
    void state_changed();

    std::function<void(const std::string&)> m_on_failure;
    bool m_was_ready = false;

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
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
