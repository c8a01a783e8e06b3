#include "platform/linux/x11_hotkey/x11_hotkey_service.h"

#include "platform/linux/x11_hotkey/x11_hotkey_manager.h"

namespace quillon::x11 {

namespace {

class X11HotkeyService : public hotkey::GlobalHotkeyService {
public:
    Result<std::unique_ptr<hotkey::GlobalHotkeyManager>> create_manager() override {
        auto manager = QTRY(X11HotkeyManager::open(events()));
        return std::unique_ptr<hotkey::GlobalHotkeyManager>(std::move(manager));
    }
    hotkey::HotkeyEventQueue& events() override { return hotkey::process_event_queue(); }
};

} // namespace

std::shared_ptr<hotkey::GlobalHotkeyService> x11_hotkey_service() {
    static const auto service = std::make_shared<X11HotkeyService>();
    return service;
}

} // namespace quillon::x11
