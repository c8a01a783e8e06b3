#pragma once

// Catches the X errors of one display while a few requests are checked (XSync). The errors are
// taken from that display alone: the process-wide handler, the toolkit's, stays as it is, and
// the errors of other displays meanwhile go where they always go.

#include <X11/Xlib.h>

namespace quillon::x11 {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request so far; the first error code or Success.
    int sync();

private:
    Display* m_display;
    bool m_routed_here = false; // false when the display's errors were routed already
};

} // namespace quillon::x11
