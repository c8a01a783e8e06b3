#pragma once

// Which X client a window belongs to. The server hands each client a range of resource ids: a
// base, and a mask of the bits the client may vary. Every window a client creates carries that
// base, so two windows belong to the same client exactly when their ids agree outside the mask,
// which is the same for every client of a server.

#include <X11/Xlib.h>

namespace quillon::x11 {

// The base of the client that created `window`, by the resource-id mask of `display`.
XID client_base(Display* display, Window window);

// The window that gets the keyboard's events now: the focus window, or with the focus on
// PointerRoot the deepest window under the pointer. None when no window has the focus.
Window keyboard_focus_window(Display* display);

} // namespace quillon::x11
