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
    std::lock_guard lock(m_shutdown);
    if (m_stopped)
        return;
    m_stopped = true;
    m_work.reset();
    m_io.stop();
    for (auto& t : m_threads)
        t.join();
    // Destroying the waiting tasks breaks the promises of block_on, so no blocking job stays
    // stuck on a task that will never run again.
    m_io.drop_pending();
    m_blocking.stop();
    m_blocking.join();
    // The blocking jobs' completions were queued after the first pass; they go too, here
    // rather than in a static destructor after the libraries' exit handlers.
    m_io.drop_pending();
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
