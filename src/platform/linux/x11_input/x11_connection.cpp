#include "platform/linux/x11_input/x11_connection.h"

#include "platform/linux/x11_errors/x11_error_routes.h"

#include <atomic>
#include <cstdlib>

namespace quillon::x11 {

namespace {

std::atomic<std::size_t> opened{0};

} // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
    // The application has installed it at start-up already; this is for programs that did not.
    install_error_handling();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return fail("Cannot connect to the X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return fail(std::string("Cannot connect to the X display \"") + name + "\"");
    route_errors(display, /*survive_loss=*/true);
    ++opened;
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
    if (broken()) {
        // Xlib keeps a lost display locked for the thread that met the loss, and any call from
        // another thread, closing included, would wait for ever.
        abandon_lost_display(m_display);
        return;
    }
    close_routed_display(m_display);
}

bool Connection::broken() const {
    return routed_display_lost(m_display);
}

std::size_t Connection::opened_count() {
    return opened.load();
}

int Connection::sync_and_take_error() {
    XSync(m_display, False);
    return take_error();
}

int Connection::take_error() {
    return take_routed_error(m_display);
}

std::string Connection::error_text(int code) const {
    char text[256] = {};
    XGetErrorText(m_display, code, text, sizeof text);
    return text;
}

Window create_helper_window(Display* display) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    return window;
}

} // namespace quillon::x11
