#include "platform/linux/x11_hotkey/x11_error_trap.h"

#include <atomic>
#include <mutex>

namespace quillon::x11 {

namespace {

// The error handler of Xlib is process-wide. One trap at a time; errors of other displays go
// on to the handler that was installed before.
std::mutex g_trap_mutex;
std::atomic<Display*> g_trapped_display = nullptr;
std::atomic<int> g_first_error = Success;
XErrorHandler g_previous_handler = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
    if (display == g_trapped_display.load()) {
        int expected = Success;
        g_first_error.compare_exchange_strong(expected, event->error_code);
        return 0;
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

} // namespace

XErrorTrap::XErrorTrap(Display* display)
    : m_display(display) {
    g_trap_mutex.lock();
    XSync(m_display, False); // errors of earlier requests are not ours to report
    g_first_error = Success;
    g_trapped_display = m_display;
    g_previous_handler = XSetErrorHandler(trap_handler);
}

XErrorTrap::~XErrorTrap() {
    XSync(m_display, False);
    XSetErrorHandler(g_previous_handler);
    g_trapped_display = nullptr;
    g_trap_mutex.unlock();
}

int XErrorTrap::sync() {
    XSync(m_display, False);
    return g_first_error.exchange(Success);
}

} // namespace quillon::x11
