#include "platform/linux/x11_input/x11_connection.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace quillon::x11 {

namespace {

// Xlib has one error handler per process. Ours answers for the connections of this file and
// hands every other error to the handler that was there before (the toolkit's, when it was set
// up first), so neither side loses its errors.
struct ErrorRegistry {
    std::mutex mutex;
    std::unordered_map<Display*, int> first_error;
    std::unordered_set<Display*> lost;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previous_io = nullptr;
};

std::atomic<std::size_t> opened{0};
// The connection this thread is closing, no longer in the registry.
thread_local Display* closing = nullptr;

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

// The same split for a lost connection: ours is only marked, the others go to the handler
// that was there before (the toolkit's ends the process, as it must without its display).
int record_io_error(Display* display) {
    if (display == closing)
        return 0;
    auto& reg = registry();
    XIOErrorHandler previous;
    {
        std::lock_guard lock(reg.mutex);
        if (reg.first_error.count(display) != 0) {
            reg.lost.insert(display);
            return 0;
        }
        previous = reg.previous_io;
    }
    return previous ? previous(display) : 0;
}

// After the handler, Xlib calls the display's exit handler, whose default ends the process.
// Returning leaves the display flagged as failed: later requests on it return at once.
void keep_running(Display*, void*) {}

void install_error_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        auto previous = XSetErrorHandler(record_error);
        auto previous_io = XSetIOErrorHandler(record_io_error);
        std::lock_guard lock(registry().mutex);
        registry().previous = previous;
        registry().previous_io = previous_io;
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
    XSetIOErrorExitHandler(display, keep_running, nullptr);
    {
        std::lock_guard lock(registry().mutex);
        registry().first_error[display] = 0;
    }
    ++opened;
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
    if (broken()) {
        // Left open on purpose: Xlib keeps a lost display locked for the thread that met the
        // loss, and any call from another thread, closing included, would wait for ever. The
        // loss of the X server is rare enough for the few kilobytes.
        std::lock_guard lock(registry().mutex);
        registry().first_error.erase(m_display);
        return;
    }
    // Errors of the last requests still reach our record; once synced, closing sends nothing that
    // could fail, and the entry is gone before Xlib may hand the same address to a new display.
    XSync(m_display, False);
    {
        std::lock_guard lock(registry().mutex);
        registry().first_error.erase(m_display);
    }
    // Closing a connection that is lost just now may still report the loss; that is ours too.
    closing = m_display;
    XCloseDisplay(m_display);
    closing = nullptr;
}

bool Connection::broken() const {
    std::lock_guard lock(registry().mutex);
    return registry().lost.count(m_display) != 0;
}

std::size_t Connection::opened_count() {
    return opened.load();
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
