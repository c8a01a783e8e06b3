// A clipboard manager of the kind that keeps the clipboard: whenever another client takes the
// clipboard with a text, it reads the text and takes the clipboard over itself, serving that
// text (UTF8_STRING and TARGETS) until the next one. It writes "ready" once it watches, then
// "kept <byte count>" for each text it took over; it ends when its standard input closes.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// One connection, one 1x1 window that is never mapped and serves as owner and requestor, and the
// interned atoms; text is what it serves, and owning says whether the clipboard is still its own.
struct Keeper {
    Display* display;
    Window window;
    Atom clipboard, targets, utf8, property;
    std::string text;
    bool owning = false;

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        // None tells the requestor that the conversion was refused; it stays None for every target
        // except TARGETS and UTF8_STRING, and whenever owning is false.
        notify.property = None;
        // A requestor that names no property gets the reply in the property named after the
        // target.
        const Atom property = request.property == None ? request.target : request.property;
        if (owning && request.target == targets) {
            const Atom offered[] = {targets, utf8};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            notify.property = property;
        } else if (owning && request.target == utf8) {
            XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            notify.property = property;
        }
        // With an empty event mask, X delivers the event to the client that created the requestor
        // window.
        XSendEvent(display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&notify));
    }

    // The text the new owner offers has arrived: keep it and take the clipboard.
    void take_over(const XSelectionEvent& event) {
        if (event.property == None)
            return;
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so up to 4 MiB; delete=True removes the property
        // once it has been read.
        if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) != Success)
            return;
        if (type == utf8 && format == 8) {
            text.assign(reinterpret_cast<const char*>(data), count);
            XSetSelectionOwner(display, clipboard, window, event.time);
            // XSetSelectionOwner reports no failure, so asking who owns the clipboard is the only
            // way to learn whether the takeover held.
            owning = XGetSelectionOwner(display, clipboard) == window;
            std::printf("kept %zu\n", text.size());
            std::fflush(stdout);
        }
        XFree(data);
    }
};

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int event_base, error_base;
    // XFixes event types are numbered from event_base, which the loop needs in order to recognise
    // them.
    if (!XFixesQueryExtension(display, &event_base, &error_base))
        return 1;
    Keeper keeper{display,
                  XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0),
                  XInternAtom(display, "CLIPBOARD", False),
                  XInternAtom(display, "TARGETS", False),
                  XInternAtom(display, "UTF8_STRING", False),
                  XInternAtom(display, "_KEEPER_TEXT", False),
                  {}};
    // From here on every change of the CLIPBOARD owner is reported to this window, including its
    // own takeovers.
    XFixesSelectSelectionInput(display, keeper.window, keeper.clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == event_base + XFixesSelectionNotify) {
                const auto& notice = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
                // Skipping its own takeovers keeps it from converting from itself; a None owner
                // means the previous owner went away and left nothing to read.
                if (notice.owner != keeper.window && notice.owner != None) {
                    keeper.owning = false;
                    // Asks the new owner for UTF8_STRING into _KEEPER_TEXT on its own window, at
                    // the notice's timestamp; the answer arrives as the SelectionNotify that
                    // take_over handles.
                    XConvertSelection(display, keeper.clipboard, keeper.utf8, keeper.property,
                                      keeper.window, notice.selection_timestamp);
                }
            } else if (event.type == SelectionNotify) {
                keeper.take_over(event.xselection);
            } else if (event.type == SelectionRequest) {
                keeper.answer(event.xselectionrequest);
            } else if (event.type == SelectionClear) {
                keeper.owning = false;
            }
        }
        // poll watches only the socket, so requests and replies still queued in Xlib must be sent
        // before sleeping.
        XFlush(display);
        // Blocks with no timeout until the X socket or standard input has something; standard
        // input is how the test ends it.
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            // Zero bytes means end of input; any byte that does arrive is dropped and the loop
            // goes on.
            if (read(0, &c, 1) <= 0)
                return 0;
        }
    }
}
