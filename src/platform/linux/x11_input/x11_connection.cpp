#include "platform/linux/x11_input/x11_connection.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace quillon::x11 {

namespace {

// Xlib has one error handler per process. Ours answers for the connections of this file and
// hands every other error to the handler that was there before (the toolkit's, when it was set
// up first), so neither side loses its errors.
struct ErrorRegistry {
    std::mutex mutex;
    std::unordered_map<Display*, int> first_error;
    XErrorHandler previous = nullptr;
};

ErrorRegistry& registry() {
    static ErrorRegistry instance;
    return instance;
}

int record_error(Display* display, XErrorEvent* event) {
    auto& reg = registry();
    XErrorHandler previous;
    {
        std::lock_guard lock(reg.mutex);
        if (auto it = reg.first_error.find(display); it != reg.first_error.end()) {
            if (it->second == 0)
                it->second = event->error_code;
            return 0;
        }
        previous = reg.previous;
    }
    return previous ? previous(display, event) : 0;
}

void install_error_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        auto previous = XSetErrorHandler(record_error);
        std::lock_guard lock(registry().mutex);
        registry().previous = previous;
    });
}

} // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
    install_error_handler_once();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return fail("Cannot connect to the X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return fail(std::string("Cannot connect to the X display \"") + name + "\"");
    {
        std::lock_guard lock(registry().mutex);
        registry().first_error[display] = 0;
    }
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
    // Errors of the last requests still reach our record; once synced, closing sends nothing that
    // could fail, and the entry is gone before Xlib may hand the same address to a new display.
    XSync(m_display, False);
    {
        std::lock_guard lock(registry().mutex);
        registry().first_error.erase(m_display);
    }
    XCloseDisplay(m_display);
}

int Connection::sync_and_take_error() {
    XSync(m_display, False);
    return take_error();
}

int Connection::take_error() {
    std::lock_guard lock(registry().mutex);
    int& code = registry().first_error[m_display];
    int taken = code;
    code = 0;
    return taken;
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
