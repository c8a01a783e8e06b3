/*
 * Opens and keeps a PulseAudio client connection. open creates a threaded main loop and a context,
 * connects, starts the loop, then waits under its lock until the context is ready or has failed.
 * state_changed runs on the loop's thread: it marks the connection unusable, tells the failure
 * handlers once when a ready connection breaks, and wakes any waiter. wait_until and wait_for let
 * callers block under the loop's lock with a deadline. ConnectionKeeper::get hands out the shared
 * connection and opens a new one once the old one is unusable.
 */
#include "platform/linux/pulse/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/rtclock.h>

namespace quillon::pulse {

Result<std::unique_ptr<PulseConnection>> PulseConnection::open() {
    // The constructor is private, so connections come only from here. On every early return, the
    // unique_ptr's destructor frees whatever was already created.
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    connection->m_mainloop = pa_threaded_mainloop_new();
    if (!connection->m_mainloop)
        return fail("Cannot create the PulseAudio main loop");
    connection->m_context =
        pa_context_new(pa_threaded_mainloop_get_api(connection->m_mainloop), "Quillon");
    if (!connection->m_context)
        return fail("Cannot create a PulseAudio context");

    pa_context_set_state_callback(
        connection->m_context,
        [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->state_changed(); },
        connection.get());
    // No autospawn: a desktop session runs its sound server; starting one behind the user's
    // back would only hide the real problem.
    if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail("Cannot connect to the sound server: " +
                    std::string(pa_strerror(pa_context_errno(connection->m_context))));
    if (pa_threaded_mainloop_start(connection->m_mainloop) < 0)
        return fail("Cannot start the PulseAudio main loop");

    // The lock is taken only after the loop thread runs. pa_threaded_mainloop_wait releases it
    // while waiting, so the state callback can run.
    MainloopLock lock(connection->m_mainloop);
    pa_context* context = connection->m_context;
    bool settled = connection->wait_until([context] {
        auto state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled)
        return fail("The sound server does not answer");
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return fail("Cannot connect to the sound server: " + connection->last_error());
    // This is set only here, so failure handlers fire for a connection that broke after being
    // ready, never for a failed open.
    connection->m_was_ready = true;
    return connection;
}

PulseConnection::~PulseConnection() {
    if (m_context) {
        {
            MainloopLock lock(m_mainloop);
            // The callback is cleared before disconnecting, so state_changed cannot run on an
            // object being destroyed.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        m_context = nullptr;
    }
    if (m_mainloop) {
        pa_threaded_mainloop_stop(m_mainloop);
        pa_threaded_mainloop_free(m_mainloop);
    }
}

void PulseConnection::state_changed() {
    auto state = pa_context_get_state(m_context);
    if (!PA_CONTEXT_IS_GOOD(state))
        m_failed.store(true);
    if (m_was_ready && !PA_CONTEXT_IS_GOOD(state)) {
        // Cleared before the handlers run, so they fire at most once per connection.
        m_was_ready = false;
        const std::string message = "Lost the connection to the sound server: " + last_error();
        // A copy: a handler may remove itself.
        auto handlers = m_failure_handlers;
        for (auto& [id, handler] : handlers)
            handler(message);
    }
    signal();
}

std::uint64_t PulseConnection::add_failure_handler(FailureHandler handler) {
    // Ids start at 1 and only grow, so a removed id is never reused for another handler.
    const std::uint64_t id = ++m_next_handler;
    m_failure_handlers.emplace(id, std::move(handler));
    return id;
}

void PulseConnection::remove_failure_handler(std::uint64_t id) {
    m_failure_handlers.erase(id);
}

Result<std::shared_ptr<PulseConnection>> ConnectionKeeper::get() {
    std::lock_guard lock(m_mutex);
    // m_mutex makes concurrent callers share one open attempt instead of each opening a
    // connection.
    if (m_connection && m_connection->usable())
        return m_connection;
    // Dropped before the new one opens: a broken connection is of no use to anybody but the
    // streams still on it, which hold it themselves.
    m_connection.reset();
    // A failed open returns its error and leaves m_connection empty, so the next get tries again.
    auto opened = QTRY(PulseConnection::open());
    m_connection = std::shared_ptr<PulseConnection>(std::move(opened));
    return m_connection;
}

std::string PulseConnection::last_error() const {
    return pa_strerror(pa_context_errno(m_context));
}

bool PulseConnection::wait_until(const std::function<bool()>& done) {
    struct Deadline {
        PulseConnection* connection;
        bool passed = false;
    } deadline{this};
    // The timer fires on the loop's thread after kServerTimeoutUsec (5 s) and wakes the wait.
    // Deadline lives in this frame, and the timer is freed before returning.
    pa_time_event* timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + kServerTimeoutUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* d = static_cast<Deadline*>(data);
            d->passed = true;
            d->connection->signal();
        },
        &deadline);
    // Checked before the first wait, because the condition may already hold and then no signal
    // would come.
    bool met = done();
    while (!met && !deadline.passed) {
        pa_threaded_mainloop_wait(m_mainloop);
        met = done();
    }
    if (timer)
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    return met;
}

bool PulseConnection::wait_for(pa_operation* operation) {
    if (!operation)
        return false;
    bool finished = wait_until(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // Cancelling stops the operation's callback, which may point into the caller's stack, from
    // running after the caller returns.
    if (!finished)
        pa_operation_cancel(operation);
    // A cancelled operation leaves RUNNING too, so only DONE counts as success.
    bool done = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

} // namespace quillon::pulse
