#pragma once

// `HOTKEY_MANAGER`: the process's one HotkeyManager, set at most once and then kept behind a
// mutex until the process ends. This lock is never held together with the QuillonApp mutex.

#include "system/hotkey_manager.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace quillon {

class HotkeyManagerCell {
public:
    // Stores the manager when the cell is still empty. Otherwise the manager is handed back,
    // so that the caller drops it (and its hot key) while the stored one stays.
    std::optional<HotkeyManager> set(HotkeyManager manager) {
        std::lock_guard lock(m_mutex);
        if (m_manager)
            return std::optional<HotkeyManager>(std::move(manager));
        m_manager.emplace(std::move(manager));
        m_set.store(true, std::memory_order_release);
        return std::nullopt;
    }

    bool is_set() const { return m_set.load(std::memory_order_acquire); }

    // Runs `fn` with the manager under the lock; only call it once `is_set()`.
    template <typename Fn>
    auto with_manager(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        return std::forward<Fn>(fn)(*m_manager);
    }

private:
    std::mutex m_mutex;
    std::optional<HotkeyManager> m_manager;
    std::atomic<bool> m_set = false;
};

// Never destroyed: the listener thread is never joined and may read it while the process exits.
inline HotkeyManagerCell& HOTKEY_MANAGER = *new HotkeyManagerCell;

} // namespace quillon
