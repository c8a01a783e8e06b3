#pragma once

// The queue through which a global hot-key service reports presses and releases of the
// combinations it has registered. Many senders (the service's threads), one receiver (the
// hot-key listener thread), which polls it without waiting.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>

namespace quillon::hotkey {

enum class KeyState { Pressed, Released };

struct HotkeyEvent {
    std::uint32_t id = 0;
    KeyState state = KeyState::Pressed;
    bool operator==(const HotkeyEvent&) const = default;
};

// "HotkeyEvent { id: 393238, state: Pressed }"
std::string debug_string(const HotkeyEvent& event);

struct QueueEmpty {};
struct QueueDisconnected {};
using Received = std::variant<HotkeyEvent, QueueEmpty, QueueDisconnected>;

// "Disconnected": the debug form of the receive error that ends the listener.
std::string debug_string(QueueDisconnected);

class HotkeyEventQueue {
public:
    // Events sent after `disconnect` are dropped: nobody will read them.
    void send(HotkeyEvent event);
    // Pending events are still delivered; afterwards `try_receive` answers disconnected.
    void disconnect();
    Received try_receive();

private:
    std::mutex m_mutex;
    std::deque<HotkeyEvent> m_events;
    bool m_disconnected = false;
};

// The process-wide queue of the platform's hot-key service. It lives as long as the process.
HotkeyEventQueue& process_event_queue();

} // namespace quillon::hotkey
