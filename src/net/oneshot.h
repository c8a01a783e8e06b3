#pragma once

// A one-shot channel: one value from one sender to one receiver. A sender dropped without a
// value makes the receiver read "closed".

#include "net/wait_list.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillon::net {

template <typename T>
class OneShot {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool sender_gone = false;
        WaitList waiters;
    };

public:
    enum class Status { Value, Closed, TimedOut };

    struct Received {
        Status status;
        std::optional<T> value;
    };

    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        ~Sender() { release(); }

        // Gives the value to the receiver (kept for it even if nobody is waiting yet).
        void send(T value) {
            if (!m_state)
                return;
            {
                std::lock_guard lock(m_state->mutex);
                m_state->value = std::move(value);
            }
            release();
        }

    private:
        friend class OneShot;
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        void release() {
            if (!m_state)
                return;
            // Taken out first: when this was the last owner, the state (and the mutex in it)
            // goes only after the lock below has been let go.
            auto state = std::move(m_state);
            WaitList::Wakeups woken;
            std::lock_guard lock(state->mutex);
            state->sender_gone = true;
            woken = state->waiters.wake_all();
        }
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = default;

        // Waits for the value, for the sender to go, or for the deadline.
        Task<Received> receive(std::optional<Deadline> deadline = std::nullopt) {
            auto state = m_state;
            for (;;) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->value) {
                        auto value = std::move(state->value);
                        state->value.reset();
                        co_return Received{Status::Value, std::move(value)};
                    }
                    if (state->sender_gone)
                        co_return Received{Status::Closed, std::nullopt};
                }
                auto settled = [&] { return state->value.has_value() || state->sender_gone; };
                auto waiting =
                    wait_for_change(state, state->mutex, state->waiters, settled, deadline);
                bool woken = co_await std::move(waiting);
                if (!woken)
                    co_return Received{Status::TimedOut, std::nullopt};
            }
        }

    private:
        friend class OneShot;
        explicit Receiver(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> create() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

} // namespace quillon::net
