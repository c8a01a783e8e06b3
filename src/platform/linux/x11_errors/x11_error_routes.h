#pragma once

// Xlib hands X errors to one handler for the whole process, and whoever wants the errors of a
// few requests swaps it for a while: the toolkit does around many of its own requests, from the
// main thread. Errors of a connection of ours that arrived during such a swap would go to the
// wrong handler (the toolkit ignores displays it did not open: a failed XTest request would read
// as success), and a swap begun before ours and undone after it would remove ours for good.
// So the errors of our connections are taken per connection, before any process-wide handler
// sees them, and recorded for the code that made the requests. The process-wide handler of
// errors is never touched.
//
// A lost connection has no such hook: its handler is process-wide, and the toolkit installs its
// own (which ends the process) while it opens its display.

// Xlib's own name for a connection, without the macros of its header (None, Bool, Status).
typedef struct _XDisplay Display;

namespace quillon::x11 {

// Installs the process's handler of lost connections, once: connections routed with
// `survive_loss` are marked lost, every other display goes on to the handler that was there
// before (the toolkit's). Call it on the main thread once the toolkit has opened its display,
// which replaces any handler installed earlier, and before any other thread uses X.
void install_error_handling();

// From now on the errors of `display` are recorded for it. With `survive_loss`, losing the
// connection marks it lost and leaves the process running; the connection is then flagged as
// failed by Xlib and later requests on it return at once. False when it was routed already.
bool route_errors(Display* display, bool survive_loss);

// Gives the errors of `display` back to the process-wide handler. Takes the display's lock, so
// call it only while the connection is usable.
void stop_routing(Display* display);

// Forgets the route of a lost connection without touching the display, which may be touched by
// no other thread than the one that met the loss, and keeps it open for good: closing it from
// another thread would wait for ever. The loss of the X server is rare enough for the few
// kilobytes, and they stay reachable, not leaked.
void abandon_lost_display(Display* display);

// Closes a routed display. It is synced first, so that errors of its last requests still end in
// its record rather than at the process-wide handler, and the record is gone before Xlib may
// hand the same address to a new display.
void close_routed_display(Display* display);

// The first error recorded for `display` since the last call (Success when none); clears it.
int take_routed_error(Display* display);

// True once the connection of a display routed with `survive_loss` is lost.
bool routed_display_lost(Display* display);

} // namespace quillon::x11
