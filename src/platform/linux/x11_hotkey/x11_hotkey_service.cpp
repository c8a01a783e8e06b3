/*
 * Exposes X11HotkeyManager as the platform's global hot-key service: each create_manager call
 * opens a new manager, with its own connection and thread, reporting into the service's queue.
 * x11_hotkey_service hands out one shared instance bound to the process queue, while
 * make_x11_hotkey_service builds a fresh service per call around the caller's queue.
 */
#include "platform/linux/x11_hotkey/x11_hotkey_service.h"

#include "platform/linux/x11_hotkey/x11_hotkey_manager.h"

namespace quillon::x11 {

namespace {

class X11HotkeyService : public hotkey::GlobalHotkeyService {
public:
    explicit X11HotkeyService(std::shared_ptr<hotkey::HotkeyEventQueue> events)
        : m_events(std::move(events)) {}

    Result<std::unique_ptr<hotkey::GlobalHotkeyManager>> create_manager() override {
        // A failure of open is passed back as it is; a success is upcast to the generic manager
        // type.
        auto manager = QTRY(X11HotkeyManager::open(m_events));
        return std::unique_ptr<hotkey::GlobalHotkeyManager>(std::move(manager));
    }
    hotkey::HotkeyEventQueue& events() override { return *m_events; }

private:
    std::shared_ptr<hotkey::HotkeyEventQueue> m_events;
};

} // namespace

std::shared_ptr<hotkey::GlobalHotkeyService> x11_hotkey_service() {
    // Built once, on first call; every caller gets the same service and so the same queue.
    static const auto service = std::make_shared<X11HotkeyService>(
        // The process-wide queue is never destroyed; the pointer does not own it.
        std::shared_ptr<hotkey::HotkeyEventQueue>(&hotkey::process_event_queue(),
                                                  [](hotkey::HotkeyEventQueue*) {}));
    return service;
}

std::shared_ptr<hotkey::GlobalHotkeyService>
make_x11_hotkey_service(std::shared_ptr<hotkey::HotkeyEventQueue> events) {
    return std::make_shared<X11HotkeyService>(std::move(events));
}

} // namespace quillon::x11
