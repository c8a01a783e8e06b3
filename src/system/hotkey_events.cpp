/*
 * A mutex-guarded FIFO of hot-key events: send appends, try_receive takes the oldest, and
 * disconnect sets a flag after which sends are dropped.
 */
#include "system/hotkey_events.h"

#include <fmt/format.h>

namespace quillon::hotkey {

std::string debug_string(const HotkeyEvent& event) {
    // Doubled braces print literal braces; any state other than Pressed prints as Released.
    return fmt::format("HotkeyEvent {{ id: {}, state: {} }}", event.id,
                       event.state == KeyState::Pressed ? "Pressed" : "Released");
}

std::string debug_string(QueueDisconnected) {
    return "Disconnected";
}

void HotkeyEventQueue::send(HotkeyEvent event) {
    std::lock_guard lock(m_mutex);
    if (!m_disconnected)
        m_events.push_back(event);
}

void HotkeyEventQueue::disconnect() {
    std::lock_guard lock(m_mutex);
    m_disconnected = true;
}

Received HotkeyEventQueue::try_receive() {
    std::lock_guard lock(m_mutex);
    // The queue is checked before the flag, so events sent before disconnect still come out first.
    if (!m_events.empty()) {
        HotkeyEvent event = m_events.front();
        m_events.pop_front();
        return event;
    }
    if (m_disconnected)
        return QueueDisconnected{};
    return QueueEmpty{};
}

HotkeyEventQueue& process_event_queue() {
    // Never destroyed: detached threads may still touch it while the process exits.
    static auto* queue = new HotkeyEventQueue;
    return *queue;
}

} // namespace quillon::hotkey
