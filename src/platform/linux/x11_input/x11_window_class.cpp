/*
 * Finds the WM_CLASS of the application that has the keyboard focus. It starts at the focus window
 * and climbs the window tree until a window with a class hint is met. If none is found, it climbs
 * the same way from the window manager's _NET_ACTIVE_WINDOW. Any failing X call along the way ends
 * that search with no result rather than an error.
 */
#include "platform/linux/x11_input/x11_window_class.h"

#include "platform/linux/x11_input/x11_client_id.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillon::x11 {

namespace {

// A window of another client may be gone by the time we ask; every call then simply fails.
std::optional<WindowClass> class_of(Display* display, Window window) {
    XClassHint hint{};
    // XGetClassHint returns zero when the window has no hint or cannot be queried.
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    // Null names become empty strings. Both Xlib allocations are freed once they have been copied.
    WindowClass found{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return found;
}

Window parent_of(Display* display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query gives None, which ends the climb in class_up_from.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return None;
    if (children)
        XFree(children);
    return parent;
}

std::optional<WindowClass> class_up_from(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // The climb stops at the root, which is never asked for a class. It also stops when a parent
    // lookup has given None.
    while (window != None && window != root) {
        if (auto found = class_of(display, window))
            return found;
        window = parent_of(display, window);
    }
    return std::nullopt;
}

Window active_window(Display* display) {
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = None;
    // Only a single 32-bit item of type WINDOW is accepted. A missing property or any other shape
    // of answer leaves None.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return window;
}

} // namespace

std::optional<WindowClass> focused_window_class(Display* display) {
    const Window focus = keyboard_focus_window(display);
    if (focus == None)
        return std::nullopt;
    if (auto found = class_up_from(display, focus))
        return found;
    // When active_window gives None, class_up_from returns nothing at once.
    return class_up_from(display, active_window(display));
}

} // namespace quillon::x11
