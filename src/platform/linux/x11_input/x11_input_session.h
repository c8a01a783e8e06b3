#pragma once

// The display connection that clipboard reads and key injection share, kept for the life of the
// input backend: a paste then opens no connection. Callers take its lock around each use, so
// one reader at a time sees the connection's events.

#include "platform/linux/x11_input/x11_connection.h"

#include <memory>
#include <mutex>

namespace quillon::x11 {

class InputSession {
public:
    static Result<std::shared_ptr<InputSession>> open();
    InputSession(const InputSession&) = delete;
    InputSession& operator=(const InputSession&) = delete;

    std::mutex& mutex() { return m_mutex; }
    Connection& connection() { return *m_connection; }
    Display* display() const { return m_connection->display(); }
    bool has_xtest() const { return m_has_xtest; }
    // Once true, nothing may touch the connection: Xlib keeps a lost display locked for the
    // thread that met the loss.
    bool broken() const { return m_connection->broken(); }

    // Takes the events queued on the connection (nobody else waits for them). A changed
    // keyboard mapping among them refreshes Xlib's copy, so that keys are looked up in the
    // layout of now, not of when the connection opened. Call with the lock held.
    void take_events();

private:
    InputSession(std::unique_ptr<Connection> connection, bool has_xtest);

    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    bool m_has_xtest;
};

// What the reader does with an event it was not waiting for: a keyboard mapping change must
// reach Xlib's copy of the mapping, everything else is dropped.
void note_unwanted_event(XEvent& event);

} // namespace quillon::x11
