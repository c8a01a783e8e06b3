#include "net/runtime.h"

#include "log/logging.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/detached.hpp>

namespace quillon::net {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : m_work(asio::make_work_guard(m_io))
    , m_blocking(std::max(1u, blocking_threads)) {
    for (unsigned i = 0; i < std::max(1u, task_threads); ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    std::lock_guard serial(m_shutdown);
    if (m_stopped)
        return;
    m_stopped = true;

    // Asio destroys a queue without its lock and assumes nobody posts meanwhile, so first the
    // door: from here on spawn and block_on refuse, and those already in the doorway get out.
    {
        std::unique_lock lock(m_gate);
        m_closed = true;
        m_gate_clear.wait(lock, [this] { return m_entering == 0; });
    }
    m_work.reset();
    m_io.stop();
    for (auto& t : m_threads)
        t.join();

    // No task runs again, so a caller still waiting in block_on would wait for ever; a
    // blocking job among them could then never end. They are told now, while their tasks are
    // still queued.
    std::vector<std::shared_ptr<PendingCall>> waiting;
    {
        std::lock_guard lock(m_gate);
        waiting.swap(m_calls);
    }
    for (auto& call : waiting)
        call->abandon();

    // The last producers: blocking jobs in progress finish, and their completions land in the
    // stopped io context. Jobs that never started are dropped.
    m_blocking.stop();
    m_blocking.join();
    m_blocking.drop_pending();
    // Nothing posts any more. Tasks parked on a queue, a one-shot or a slot are not in Asio's
    // queues: they go first (their unwinding is queued on their strands, and a wake-up by
    // whoever holds the other end later resumes nothing), then everything queued is destroyed,
    // here rather than in a static destructor after the libraries' exit handlers.
    ParkedTasks::of(m_io)->destroy_all();
    m_io.drop_pending();
}

void Runtime::spawn(std::string name, Task<> task) {
    Entry entry(*this);
    if (!entry) {
        logging::logger("quillon_lib::net::runtime")
            ->debug("Task {} dropped: the runtime has stopped", name);
        return;
    }
    spawn_on(m_io, std::move(name), std::move(task));
}

Runtime::Entry::Entry(Runtime& runtime, std::shared_ptr<PendingCall> call)
    : m_runtime(runtime) {
    std::lock_guard lock(runtime.m_gate);
    if (runtime.m_closed)
        return;
    if (call)
        runtime.m_calls.push_back(std::move(call));
    ++runtime.m_entering;
    m_admitted = true;
}

Runtime::Entry::~Entry() {
    leave();
}

void Runtime::Entry::leave() {
    if (!m_admitted)
        return;
    m_admitted = false;
    std::lock_guard lock(m_runtime.m_gate);
    if (--m_runtime.m_entering == 0)
        m_runtime.m_gate_clear.notify_all();
}

void Runtime::forget(PendingCall* call) {
    std::lock_guard lock(m_gate);
    std::erase_if(m_calls, [call](const auto& c) { return c.get() == call; });
}

namespace {
std::atomic<Runtime*> g_global{nullptr};
}

Runtime& Runtime::global() {
    // A few task threads are plenty: tasks only wait on the network, timers and each other.
    static Runtime runtime(4, 8);
    g_global.store(&runtime, std::memory_order_release);
    return runtime;
}

void Runtime::shutdown_global() {
    if (Runtime* runtime = g_global.load(std::memory_order_acquire))
        runtime->shutdown();
}

void Runtime::spawn_on(asio::io_context& io, std::string name, Task<> task) {
    asio::co_spawn(asio::make_strand(io), std::move(task),
                   [name = std::move(name)](std::exception_ptr error) {
                       if (!error)
                           return;
                       try {
                           std::rethrow_exception(error);
                       } catch (const std::exception& e) {
                           logging::logger("quillon_lib::net::runtime")
                               ->error("Task {} failed: {}", name, e.what());
                       } catch (...) {
                           logging::logger("quillon_lib::net::runtime")
                               ->error("Task {} failed with an unknown exception", name);
                       }
                   });
}

void spawn_here(const asio::any_io_executor& executor, std::string name, Task<> task) {
    auto& io = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    Runtime::spawn_on(io, std::move(name), std::move(task));
}

Task<> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace quillon::net
