#pragma once

// Which application has the keyboard focus, by the WM_CLASS of its top-level window: the
// instance name and the class name that every X11 application sets (ICCCM), the way window
// managers and desktops tell applications apart.

#include <optional>
#include <string>

// Xlib's display, declared here so that this header brings in none of Xlib's macros.
struct _XDisplay;

namespace quillon::x11 {

struct WindowClass {
    std::string instance; // "gnome-terminal-server", "xterm"
    std::string name;     // "Gnome-terminal", "XTerm"
};

// The WM_CLASS of the focus window or of the nearest of its ancestors that has one: some
// toolkits (VTE, the widget of several terminals) focus a child window without one. When none
// has one, that of the window manager's active window (_NET_ACTIVE_WINDOW). Nothing when
// neither has one, or no window has the focus.
std::optional<WindowClass> focused_window_class(_XDisplay* display);

} // namespace quillon::x11
