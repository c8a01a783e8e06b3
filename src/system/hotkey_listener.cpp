#include "system/hotkey_listener.h"

#include "log/logging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <variant>

namespace quillon {

namespace {

auto log() {
    return logging::logger("quillon_lib");
}

// Compared under the HOTKEY_MANAGER lock, which is released before the handler takes the
// QuillonApp mutex: the two are never held together.
bool matches_registered(HotkeyManagerCell& cell, const hotkey::HotkeyEvent& event) {
    if (!cell.is_set())
        return false;
    return cell.with_manager([&](HotkeyManager& manager) {
        const auto& current = manager.current_hotkey();
        return current && current->id() == event.id;
    });
}

} // namespace

ListenerClock steady_listener_clock() {
    return {
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::steady_clock::time_point until) { std::this_thread::sleep_until(until); }};
}

void run_hotkey_listener(hotkey::HotkeyEventQueue& events, HotkeyManagerCell& cell,
                         const AppHandlePtr& app, const HotkeyHandler& on_hotkey,
                         const ListenerClock& clock) {
    log()->info("Hotkey listener thread started");
    auto due = clock.now();
    for (;;) {
        const hotkey::Received received = events.try_receive();
        if (std::holds_alternative<hotkey::QueueEmpty>(received)) {
            // Paced from when the poll was due, not from when the thread woke: a sleep always
            // runs a little long (more on a busy machine), and counted from each wake-up the
            // polls would slide later and later against the 50 ms beat that started with the
            // last handled event, and against everything else that keeps time from that key
            // press (the audio pump's passes). A thread held up for longer than an interval
            // polls at once.
            due = std::max(due + kHotkeyPollInterval, clock.now());
            clock.sleep_until(due);
            continue;
        }
        if (std::holds_alternative<hotkey::QueueDisconnected>(received))
            break;
        const auto& event = std::get<hotkey::HotkeyEvent>(received);
        if (!matches_registered(cell, event))
            continue;
        // Press and release alike: the core decides from its state and the event's whether to
        // start or stop.
        log()->info("Global hotkey event: {}", hotkey::debug_string(event));
        if (auto handled = on_hotkey(app, event.state); !handled)
            log()->error("Failed to handle hotkey event: {}", handled.message());
        due = clock.now() + kHotkeyPollInterval;
        clock.sleep_until(due);
    }
    log()->error("Hotkey receiver error: {}", hotkey::debug_string(hotkey::QueueDisconnected{}));
    log()->error("Hotkey listener thread exited");
}

Result<void> setup_global_hotkey(const std::string& text, AppHandlePtr app, HotkeyHandler on_hotkey,
                                 std::shared_ptr<hotkey::GlobalHotkeyService> service,
                                 HotkeyManagerCell& cell) {
    log()->info("Registering global hotkey {}...", text);
    auto manager = QTRY(HotkeyManager::create(*service));
    QTRY(manager.register_str(text));
    // A second call keeps the stored manager; the new one is dropped here with its hot key.
    cell.set(std::move(manager));
    log()->info("Global hotkey {} registered", text);

    try {
        std::thread([service, &cell, app = std::move(app), on_hotkey = std::move(on_hotkey)] {
            run_hotkey_listener(service->events(), cell, app, on_hotkey);
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    return ok();
}

} // namespace quillon
