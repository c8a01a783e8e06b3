#pragma once

// An Xlib display connection of our own. X errors caused by requests on it are recorded for the
// code that made them, instead of going to the process-wide handler, whose default ends the
// process: a requestor window that vanishes mid-transfer must not take the application down.
// Losing the connection itself (the X server went away) does not end the process either: the
// connection is marked broken, every later request on it fails, and its owner opens a new one.

#include "util/result.h"

#include <X11/Xlib.h>
#include <cstddef>
#include <memory>
#include <string>

namespace quillon::x11 {

class Connection {
public:
    // Connects to the display named by $DISPLAY.
    static Result<std::unique_ptr<Connection>> open();
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return m_display; }

    // Waits until the server has handled every request sent so far, then gives the first X error
    // they caused since the last call (0 when none).
    int sync_and_take_error();
    // The first recorded error without a round trip (0 when none); clears it.
    int take_error();
    std::string error_text(int code) const;

    // True once the connection to the server is lost; it never comes back.
    bool broken() const;

    // How many connections this process has opened so far; for tests that check reuse.
    static std::size_t opened_count();

private:
    explicit Connection(Display* display)
        : m_display(display) {}
    Display* m_display;
};

// An unmapped 1x1 window that serves as the requestor or owner of selections and receives the
// property notifications of its own properties.
Window create_helper_window(Display* display);

} // namespace quillon::x11
