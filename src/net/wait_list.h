#pragma once

// The building block of our async primitives: coroutines that wait for a state change of an
// object guarded by a plain mutex. The state is checked and the waiter registered under that
// mutex, so a wake-up can never slip in between the check and the wait.

#include "net/parked_tasks.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quillon::net {

namespace asio = boost::asio;

template <typename T = void>
using Task = asio::awaitable<T>;

using Deadline = std::chrono::steady_clock::time_point;

class WaitList {
    // A waiter on the list: its task is held by the registry of its context, under this number.
    struct Ticket {
        std::shared_ptr<ParkedTasks> registry;
        std::uint64_t id;
    };

public:
    using Handler = ParkedTasks::Handler;

    // Waiters taken off the list under the owner's mutex, resumed when this goes, which must be
    // after that mutex is let go: a post into a context that is shutting down may destroy the
    // waiter right there, and its destruction may well lock the same owner (a task that holds
    // the receiving end of the queue it waited on). A waiter destroyed with its context is not
    // resumed.
    class [[nodiscard]] Wakeups {
    public:
        Wakeups() = default;
        Wakeups(Wakeups&&) noexcept = default;
        Wakeups& operator=(Wakeups&& other) noexcept {
            resume();
            m_waiters = std::move(other.m_waiters);
            m_woken = other.m_woken;
            return *this;
        }
        ~Wakeups() { resume(); }

    private:
        friend class WaitList;
        Wakeups(std::vector<Ticket> waiters, bool woken)
            : m_waiters(std::move(waiters))
            , m_woken(woken) {}
        void resume() {
            auto waiters = std::move(m_waiters);
            m_waiters.clear();
            for (auto& w : waiters)
                w.registry->resume(w.id, m_woken);
        }
        std::vector<Ticket> m_waiters;
        bool m_woken = true;
    };

    // All three are called with the owner's mutex held. `add` hands the task to `registry`;
    // when that has shut down it gives nothing and the handler stays with the caller.
    std::optional<std::uint64_t> add(std::shared_ptr<ParkedTasks> registry, Handler& handler,
                                     asio::any_io_executor executor) {
        auto id = registry->park(handler, std::move(executor));
        if (id)
            m_waiters.push_back({std::move(registry), *id});
        return id;
    }

    Wakeups wake_all() {
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        return Wakeups(std::move(waiters), true);
    }

    Wakeups expire(std::uint64_t id) {
        std::vector<Ticket> expired;
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
            if (it->id == id) {
                expired.push_back(std::move(*it));
                m_waiters.erase(it);
                break;
            }
        }
        return Wakeups(std::move(expired), false);
    }

private:
    std::vector<Ticket> m_waiters;
};

// Waits until `ready()` holds (checked under `mutex`) or somebody wakes `waiters`.
// Gives false when the deadline passed first. `keep` holds the owner alive for the timer.
// When the runtime stops meanwhile, the waiting task is destroyed where it waits.
template <typename Ready>
Task<bool> wait_for_change(std::shared_ptr<void> keep, std::mutex& mutex, WaitList& waiters,
                           Ready ready, std::optional<Deadline> deadline = std::nullopt) {
    auto executor = co_await asio::this_coro::executor;
    auto registry = ParkedTasks::of(executor);
    asio::steady_timer timer(executor);
    bool woken = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
        [&](auto handler) {
            // Declared before the lock, so that a handler left here goes after it is let go.
            WaitList::Handler waiting(std::move(handler));
            std::unique_lock lock(mutex);
            if (ready()) {
                lock.unlock();
                asio::post(executor, [h = std::move(waiting)]() mutable { std::move(h)(true); });
                return;
            }
            auto parked = waiters.add(registry, waiting, executor);
            if (!parked)
                return; // the context has shut down: the task ends here
            if (deadline) {
                timer.expires_at(*deadline);
                timer.async_wait(
                    [keep, &mutex, &waiters, id = *parked](boost::system::error_code ec) {
                        if (ec)
                            return;
                        WaitList::Wakeups expired;
                        std::lock_guard lock(mutex);
                        expired = waiters.expire(id);
                    });
            }
        },
        asio::use_awaitable);
    timer.cancel();
    co_return woken;
}

} // namespace quillon::net
