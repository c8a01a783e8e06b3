#include "net/runtime.h"

#include "log/logging.h"

#include <algorithm>
#include <boost/asio/detached.hpp>

namespace quillon::net {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : m_work(asio::make_work_guard(m_io))
    , m_blocking(std::max(1u, blocking_threads)) {
    for (unsigned i = 0; i < std::max(1u, task_threads); ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime() {
    m_work.reset();
    m_io.stop();
    for (auto& t : m_threads)
        t.join();
    m_blocking.stop();
    m_blocking.join();
}

Runtime& Runtime::global() {
    // A few task threads are plenty: tasks only wait on the network, timers and each other.
    static Runtime runtime(4, 8);
    return runtime;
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
