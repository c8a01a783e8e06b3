#include "platform/linux/x11_hotkey/x11_error_trap.h"

#include "platform/linux/x11_errors/x11_error_routes.h"

namespace quillon::x11 {

XErrorTrap::XErrorTrap(Display* display)
    : m_display(display) {
    XSync(m_display, False); // errors of earlier requests are not ours to report
    m_routed_here = route_errors(m_display, /*survive_loss=*/false);
    (void)take_routed_error(m_display);
}

XErrorTrap::~XErrorTrap() {
    if (!m_routed_here)
        return;
    XSync(m_display, False); // the errors of the trapped requests stay with the trap
    stop_routing(m_display);
}

int XErrorTrap::sync() {
    XSync(m_display, False);
    return take_routed_error(m_display);
}

} // namespace quillon::x11
