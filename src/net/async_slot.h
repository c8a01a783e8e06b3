#pragma once

// A value behind an async mutex: coroutines wait for the lock without blocking a thread.
// Used for slots that a task holds across a network write (the standby connection while it
// is pinged), where a plain mutex would stall a runtime thread.

#include "net/wait_list.h"

#include <mutex>
#include <optional>
#include <utility>

namespace quillon::net {

template <typename T>
class AsyncSlot {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_slot(std::exchange(other.m_slot, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_slot)
                m_slot->unlock();
        }

        T& operator*() const { return m_slot->m_value; }
        T* operator->() const { return &m_slot->m_value; }

    private:
        friend class AsyncSlot;
        explicit Guard(AsyncSlot* slot)
            : m_slot(slot) {}
        AsyncSlot* m_slot;
    };

    AsyncSlot() = default;
    explicit AsyncSlot(T value)
        : m_value(std::move(value)) {}
    AsyncSlot(const AsyncSlot&) = delete;
    AsyncSlot& operator=(const AsyncSlot&) = delete;

    Task<Guard> lock() {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_locked) {
                    m_locked = true;
                    co_return Guard(this);
                }
            }
            auto unlocked = [this] { return !m_locked; };
            auto waiting = wait_for_change(nullptr, m_mutex, m_waiters, unlocked);
            co_await std::move(waiting);
        }
    }

    std::optional<Guard> try_lock() {
        std::lock_guard lock(m_mutex);
        if (m_locked)
            return std::nullopt;
        m_locked = true;
        return Guard(this);
    }

private:
    void unlock() {
        WaitList::Wakeups woken;
        std::lock_guard lock(m_mutex);
        m_locked = false;
        woken = m_waiters.wake_all();
    }

    std::mutex m_mutex;
    WaitList m_waiters;
    bool m_locked = false;
    T m_value{};
};

} // namespace quillon::net
