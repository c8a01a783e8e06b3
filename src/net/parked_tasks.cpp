#include "net/parked_tasks.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <utility>
#include <vector>

namespace quillon::net {
namespace {

// Owns the context's registry; the context calls shutdown when it stops for good (and again
// when it is destroyed).
class Registry final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit Registry(asio::execution_context& context)
        : service(context)
        , parked(std::make_shared<ParkedTasks>()) {}

    const std::shared_ptr<ParkedTasks> parked;

private:
    void shutdown() override { parked->destroy_all(); }
};

std::atomic<std::uint64_t> g_next_id{1};

} // namespace

std::shared_ptr<ParkedTasks> ParkedTasks::of(const asio::any_io_executor& executor) {
    return of(asio::query(executor, asio::execution::context));
}

std::shared_ptr<ParkedTasks> ParkedTasks::of(asio::execution_context& context) {
    return asio::use_service<Registry>(context).parked;
}

std::optional<std::uint64_t> ParkedTasks::park(Handler& handler, asio::any_io_executor executor) {
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return std::nullopt;
    auto id = g_next_id.fetch_add(1, std::memory_order_relaxed);
    m_parked.emplace(id, Parked{std::move(handler), std::move(executor)});
    return id;
}

void ParkedTasks::resume(std::uint64_t id, bool woken) {
    std::optional<Parked> task;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        auto it = m_parked.find(id);
        if (it == m_parked.end())
            return;
        task.emplace(std::move(it->second));
        m_parked.erase(it);
        ++m_posting;
    }
    // Posted with no lock held: on a strand that has shut down the post destroys the task on
    // the spot, and its destructors may wake others through here. destroy_all waits for the
    // count; the task and its executor go before it, as no executor may outlive its context.
    struct Posting {
        ParkedTasks& tasks;
        std::optional<Parked>& task;
        ~Posting() {
            task.reset();
            std::lock_guard lock(tasks.m_mutex);
            if (--tasks.m_posting == 0)
                tasks.m_posted.notify_all();
        }
    } posting{*this, task};
    asio::post(task->executor,
               [h = std::move(task->handler), woken]() mutable { std::move(h)(woken); });
}

void ParkedTasks::destroy_all() {
    std::unordered_map<std::uint64_t, Parked> doomed;
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_posted.wait(lock, [this] { return m_posting == 0; });
        doomed.swap(m_parked);
    }
    // Destroyed with no lock held: a task's destructors wake others and lock what it held.
    doomed.clear();
}

} // namespace quillon::net
