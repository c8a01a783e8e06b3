#include "platform/linux/x11_input/x11_client_id.h"

// Xlibint.h, for the connection's resource-id mask, defines min and max as macros: it stays
// alone in this file.
#include <X11/Xlibint.h>

namespace quillon::x11 {

XID client_base(Display* display, Window window) {
    return window & ~reinterpret_cast<_XDisplay*>(display)->resource_mask;
}

Window keyboard_focus_window(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != PointerRoot)
        return focus;
    // The keyboard follows the pointer: the window under it, down to the deepest child.
    Window window = DefaultRootWindow(display);
    for (;;) {
        Window root = None, child = None;
        int root_x, root_y, x, y;
        unsigned mask;
        if (!XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &mask) ||
            child == None)
            return window;
        window = child;
    }
}

} // namespace quillon::x11
