#pragma once

// Who a paste is for: the X client that had the keyboard focus as the keystroke went out, and
// whether a request for the clipboard comes from it.
//
// A request counts as that client's when its requestor window has the same resource-id base
// (see x11_client_id.h), or when it belongs to another connection of the same process: some
// applications read the clipboard through a connection of their own (LibreOffice's X11 plug-in,
// alacritty), whose windows carry another base. The process is known by the X-Resource
// extension's client ids, the server's own record of each local client's process id; without the
// extension, or for a remote client, only the base counts.

#include <X11/Xlib.h>
#include <optional>
#include <sys/types.h>
#include <unordered_map>

namespace quillon::x11 {

// The process id of the client that created `resource`, as the server knows it; nothing when the
// server cannot tell.
std::optional<pid_t> client_pid(Display* display, XID resource);

class FocusedReader {
public:
    // The client of the window `focus`.
    static FocusedReader of(Display* display, Window focus);

    // True when `requestor` belongs to that client or to another connection of its process.
    bool owns(Display* display, Window requestor);

private:
    FocusedReader(XID base, std::optional<pid_t> pid)
        : m_base(base)
        , m_pid(pid) {}

    XID m_base;
    std::optional<pid_t> m_pid;
    // By client base: whether that client is of the focused process. A paste's reader asks many
    // times from few clients; one round trip for each is enough.
    std::unordered_map<XID, bool> m_known;
};

} // namespace quillon::x11
