/*
 * Decides whether a selection requestor belongs to the client that had the focus.
 * FocusedReader::of records the focus window's resource-id base and, when the server has
 * X-Resource 1.2 or later, that client's process id. owns compares bases first and asks the server
 * for the requestor's pid only when a focused pid is known, caching each base's answer in m_known.
 */
#include "platform/linux/x11_input/x11_focused_reader.h"

#include "platform/linux/x11_input/x11_client_id.h"

#include <X11/extensions/XRes.h>

namespace quillon::x11 {

namespace {

bool has_client_ids(Display* display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XResQueryExtension(display, &event_base, &error_base))
        return false;
    // Client ids came with version 1.2 of the extension.
    return XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

// The server has the extension.
std::optional<pid_t> query_pid(Display* display, XID resource) {
    XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success)
        return std::nullopt;
    std::optional<pid_t> pid;
    // The first positive PID-type value wins; a pid of zero or less counts as unknown.
    for (long i = 0; i < count && !pid; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
            const pid_t found = XResGetClientPid(&values[i]);
            if (found > 0)
                pid = found;
        }
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

} // namespace

std::optional<pid_t> client_pid(Display* display, XID resource) {
    if (!has_client_ids(display))
        return std::nullopt;
    return query_pid(display, resource);
}

FocusedReader FocusedReader::of(Display* display, Window focus) {
    return FocusedReader(client_base(display, focus), client_pid(display, focus));
}

bool FocusedReader::owns(Display* display, Window requestor) {
    const XID base = client_base(display, requestor);
    if (base == m_base)
        return true;
    // Without a focused pid only the base counts, so any other base is another client.
    if (!m_pid)
        return false;
    if (auto it = m_known.find(base); it != m_known.end())
        return it->second;
    // Asked only with a pid known, so the server has the extension.
    const bool same = query_pid(display, requestor) == m_pid;
    // A failed pid query yields nullopt, which never equals a known m_pid, so it is cached as
    // false.
    m_known.emplace(base, same);
    return same;
}

} // namespace quillon::x11
