#pragma once

// Start-up of the global hot key and the thread that turns its events into calls of the core.

#include "core/app_handle.h"
#include "system/hotkey_manager_cell.h"
#include "system/hotkey_service.h"
#include "util/result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillon {

// What the listener does for every event of the registered hot key, press and release alike,
// with the event's state: the core starts a recording only on a press. The start-up code builds
// it from the shared QuillonApp: it takes the QuillonApp mutex itself and calls
// `QuillonApp::handle_hotkey` with the handle it is given.
using HotkeyHandler = std::function<Result<void>(const AppHandlePtr& app, hotkey::KeyState state)>;

inline constexpr std::chrono::milliseconds kHotkeyPollInterval{50};

// The clock the listener paces its polls by; tests give one of their own.
struct ListenerClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::time_point)> sleep_until;
};
ListenerClock steady_listener_clock();

// Registers `text` with the service, stores the manager in `cell` and starts the listener
// thread (never joined). Errors are those of HotkeyManager::create and register_str, unchanged.
Result<void> setup_global_hotkey(const std::string& text, AppHandlePtr app, HotkeyHandler on_hotkey,
                                 std::shared_ptr<hotkey::GlobalHotkeyService> service,
                                 HotkeyManagerCell& cell = HOTKEY_MANAGER);

// The body of the listener thread: runs until the queue is disconnected. An empty queue is
// asked again every kHotkeyPollInterval, counted from when the previous poll was due, and
// kHotkeyPollInterval after each handled event, counted from the end of its handling.
void run_hotkey_listener(hotkey::HotkeyEventQueue& events, HotkeyManagerCell& cell,
                         const AppHandlePtr& app, const HotkeyHandler& on_hotkey,
                         const ListenerClock& clock = steady_listener_clock());

} // namespace quillon
