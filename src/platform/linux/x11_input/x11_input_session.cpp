/*
 * Opens the shared input connection and empties its event queue. open notes whether the server has
 * XTest instead of failing without it, so the session still serves clipboard reads and only
 * injector creation refuses later. take_events drains every queued event, so none is left for the
 * next lock holder.
 */
#include "platform/linux/x11_input/x11_input_session.h"

#include <X11/extensions/XTest.h>

namespace quillon::x11 {

Result<std::shared_ptr<InputSession>> InputSession::open() {
    auto connection = QTRY(Connection::open());
    int event_base, error_base, major, minor;
    const bool xtest =
        XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor);
    return std::shared_ptr<InputSession>(new InputSession(std::move(connection), xtest));
}

InputSession::InputSession(std::unique_ptr<Connection> connection, bool has_xtest)
    : m_connection(std::move(connection))
    , m_has_xtest(has_xtest) {}

void InputSession::take_events() {
    Display* display = m_connection->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        note_unwanted_event(event);
    }
}

void note_unwanted_event(XEvent& event) {
    if (event.type == MappingNotify)
        XRefreshKeyboardMapping(&event.xmapping);
}

} // namespace quillon::x11
