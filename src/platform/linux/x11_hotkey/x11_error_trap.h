#pragma once

// Catches the X errors of one display while a few requests are checked (XSync), without
// disturbing the handler that others (GTK) installed for their own displays.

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
};

} // namespace quillon::x11
