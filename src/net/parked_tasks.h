#pragma once

// Tasks suspended in one of our wait lists (a queue, a one-shot, a slot) belong to a registry
// of their execution context, not to the list they wait on. Asio's queues hold only what was
// handed to them, so a context that shuts down would never reach such a task: it would live
// until whoever holds the other end let go, and be resumed then into a context that may be gone.
// The registry is a service of the context; its shutdown destroys every parked task, and a
// later wake-up finds nothing left to resume and touches nothing of the context.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quillon::net {

namespace asio = boost::asio;

class ParkedTasks {
public:
    using Handler = asio::any_completion_handler<void(bool)>;

    // The registry of the context the executor belongs to, made on first use.
    static std::shared_ptr<ParkedTasks> of(const asio::any_io_executor& executor);
    static std::shared_ptr<ParkedTasks> of(asio::execution_context& context);

    ParkedTasks() = default;
    ParkedTasks(const ParkedTasks&) = delete;
    ParkedTasks& operator=(const ParkedTasks&) = delete;

    // Takes the suspended task, to be resumed on `executor`; its number, unique in the process.
    // Once destroy_all has run nothing is taken: no number, and the handler stays with the
    // caller, who must let it go outside any lock its destruction could take.
    std::optional<std::uint64_t> park(Handler& handler, asio::any_io_executor executor);

    // Resumes the task with `woken` on its executor. Nothing when it is not here any more:
    // resumed already, or destroyed with its context.
    void resume(std::uint64_t id, bool woken);

    // Destroys every parked task on the calling thread and takes none from now on. Waits for
    // wake-ups under way on other threads, so that none posts into the context after this.
    void destroy_all();

private:
    struct Parked {
        Handler handler;
        asio::any_io_executor executor;
    };

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::unordered_map<std::uint64_t, Parked> m_parked;
    unsigned m_posting = 0;
    bool m_closed = false;
};

} // namespace quillon::net
