#include "platform/linux/x11_errors/x11_error_routes.h"

#include <array>
#include <mutex>
#include <unordered_map>
#include <vector>

// Last: Xlibint.h, for the per-connection error hook, defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace quillon::x11 {

namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

struct Route {
    int first_error = Success;
    bool survive_loss = false;
    bool lost = false;
    // What converted each error code before (Xlib's default, or an extension's), indexed by
    // the code; nothing for code 0, which is no error.
    std::array<WireToError, 256> previous{};
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<Display*, Route> routes;
    std::vector<Display*> abandoned; // lost, kept open for good
    XIOErrorHandler previous_io = nullptr;
};

// Never destroyed: Xlib may call the hooks from threads still running while the process exits,
// and the lost displays kept open stay reachable to the very end.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// The display this thread is closing, no longer in the registry: closing a connection that is
// lost just now may still report the loss, and that is ours too.
thread_local Display* closing = nullptr;

// Xlib calls this for every error of a routed display, with the display locked, on whichever
// thread read the error, before any process-wide handler. Returning False ends the error there.
Bool record_error(Display* display, XErrorEvent* event, xError* wire) {
    auto& reg = registry();
    WireToError previous = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        const auto it = reg.routes.find(display);
        if (it == reg.routes.end())
            return True; // routed no more: the process-wide handler has it, as for anyone
        previous = it->second.previous[wire->errorCode];
    }
    // An extension may fill in fields of its own errors, or drop some of them.
    if (previous != nullptr && !previous(display, event, wire))
        return False;
    std::lock_guard lock(reg.mutex);
    if (const auto it = reg.routes.find(display);
        it != reg.routes.end() && it->second.first_error == Success)
        it->second.first_error = event->error_code;
    return False;
}

int record_lost_connection(Display* display) {
    if (display == closing)
        return 0;
    auto& reg = registry();
    XIOErrorHandler previous;
    {
        std::lock_guard lock(reg.mutex);
        if (const auto it = reg.routes.find(display);
            it != reg.routes.end() && it->second.survive_loss) {
            it->second.lost = true;
            return 0;
        }
        previous = reg.previous_io;
    }
    // The toolkit's handler ends the process, as it must without its display.
    return previous ? previous(display) : 0;
}

// After the handler of lost connections, Xlib calls the display's exit handler, whose default
// ends the process. Returning leaves the display flagged as failed.
void keep_running(Display*, void*) {}

} // namespace

void install_error_handling() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Since libX11 1.8 done when the library loads; older ones need it before any thread
        // shares a connection.
        XInitThreads();
        const XIOErrorHandler previous = XSetIOErrorHandler(record_lost_connection);
        std::lock_guard lock(registry().mutex);
        registry().previous_io = previous;
    });
}

bool route_errors(Display* display, bool survive_loss) {
    auto& reg = registry();
    {
        std::lock_guard lock(reg.mutex);
        if (!reg.routes.emplace(display, Route{}).second)
            return false;
        reg.routes[display].survive_loss = survive_loss;
    }
    std::array<WireToError, 256> previous{};
    for (int code = 1; code < 256; ++code)
        previous[code] = XESetWireToError(display, code, record_error);
    if (survive_loss)
        XSetIOErrorExitHandler(display, keep_running, nullptr);
    std::lock_guard lock(reg.mutex);
    reg.routes[display].previous = previous;
    return true;
}

void stop_routing(Display* display) {
    std::array<WireToError, 256> previous{};
    {
        std::lock_guard lock(registry().mutex);
        const auto it = registry().routes.find(display);
        if (it == registry().routes.end())
            return;
        previous = it->second.previous;
        registry().routes.erase(it);
    }
    for (int code = 1; code < 256; ++code)
        XESetWireToError(display, code, previous[code]);
}

void abandon_lost_display(Display* display) {
    std::lock_guard lock(registry().mutex);
    registry().routes.erase(display);
    registry().abandoned.push_back(display);
}

void close_routed_display(Display* display) {
    XSync(display, False);
    {
        std::lock_guard lock(registry().mutex);
        registry().routes.erase(display);
    }
    closing = display;
    XCloseDisplay(display);
    closing = nullptr;
}

int take_routed_error(Display* display) {
    std::lock_guard lock(registry().mutex);
    const auto it = registry().routes.find(display);
    if (it == registry().routes.end())
        return Success;
    const int taken = it->second.first_error;
    it->second.first_error = Success;
    return taken;
}

bool routed_display_lost(Display* display) {
    std::lock_guard lock(registry().mutex);
    const auto it = registry().routes.find(display);
    return it != registry().routes.end() && it->second.lost;
}

} // namespace quillon::x11
