#pragma once

// A bounded multi-producer queue with one receiving end. Senders are copyable; the queue reads
// as closed once every sender is gone (or `finish` was called) and what they sent is drained.
// Dropping the receiver, or `close`, discards what is buffered and makes every later send fail.

#include "net/wait_list.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillon::net {

template <typename T>
class BoundedQueue {
    struct State {
        std::mutex mutex;
        std::deque<T> items;
        std::size_t capacity = 1;
        std::size_t senders = 0;
        bool closed = false;   // by the receiving side: nothing more is accepted or delivered
        bool finished = false; // by a sending side: nothing more is accepted, the rest is drained
        WaitList receivers;
        WaitList blocked_senders;
    };

public:
    class Sender {
    public:
        Sender(const Sender& other)
            : m_state(other.m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(const Sender&) = delete;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Sender() { release(); }

        // Waits for room when the queue is full. False when the queue no longer accepts items.
        Task<bool> send(T item) {
            auto state = m_state;
            for (;;) {
                {
                    WaitList::Wakeups woken;
                    std::lock_guard lock(state->mutex);
                    if (state->closed || state->finished)
                        co_return false;
                    if (state->items.size() < state->capacity) {
                        state->items.push_back(std::move(item));
                        woken = state->receivers.wake_all();
                        co_return true;
                    }
                }
                auto room = [&] {
                    return state->closed || state->finished ||
                           state->items.size() < state->capacity;
                };
                auto waiting = wait_for_change(state, state->mutex, state->blocked_senders, room);
                co_await std::move(waiting);
            }
        }

        // No sender may add anything more; the receiver still gets what is buffered.
        void finish() {
            WaitList::Wakeups receivers;
            WaitList::Wakeups senders;
            std::lock_guard lock(m_state->mutex);
            m_state->finished = true;
            receivers = m_state->receivers.wake_all();
            senders = m_state->blocked_senders.wake_all();
        }

    private:
        friend class BoundedQueue;
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state)) {
            ++m_state->senders;
        }
        void release() {
            if (!m_state)
                return;
            // Taken out first: when this was the last owner, the state (and the mutex in it)
            // goes only after the lock below has been let go.
            auto state = std::move(m_state);
            WaitList::Wakeups woken;
            std::lock_guard lock(state->mutex);
            if (--state->senders == 0)
                woken = state->receivers.wake_all();
        }
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        Receiver(Receiver&& other) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                if (m_state)
                    close();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Receiver(const Receiver&) = delete;
        ~Receiver() {
            if (m_state)
                close();
        }

        // The next item, or nothing once the queue is closed and drained.
        Task<std::optional<T>> receive() {
            auto state = m_state;
            for (;;) {
                {
                    WaitList::Wakeups woken;
                    std::lock_guard lock(state->mutex);
                    if (state->closed)
                        co_return std::nullopt;
                    if (!state->items.empty()) {
                        T item = std::move(state->items.front());
                        state->items.pop_front();
                        woken = state->blocked_senders.wake_all();
                        co_return item;
                    }
                    if (state->senders == 0 || state->finished)
                        co_return std::nullopt;
                }
                auto something = [&] {
                    return state->closed || !state->items.empty() || state->senders == 0 ||
                           state->finished;
                };
                auto waiting = wait_for_change(state, state->mutex, state->receivers, something);
                co_await std::move(waiting);
            }
        }

        void close() {
            WaitList::Wakeups woken;
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
            m_state->items.clear();
            woken = m_state->blocked_senders.wake_all();
        }

    private:
        friend class BoundedQueue;
        explicit Receiver(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> create(std::size_t capacity) {
        auto state = std::make_shared<State>();
        state->capacity = capacity == 0 ? 1 : capacity;
        return {Sender(state), Receiver(state)};
    }
};

} // namespace quillon::net
