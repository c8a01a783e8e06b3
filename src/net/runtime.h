#pragma once

// The process-wide async runtime: a few threads running tasks (C++20 coroutines on Asio) and a
// pool of threads for blocking work. Every task runs on a strand of its own, so a task's steps
// never run concurrently with each other, while separate tasks run in parallel.

#include "net/wait_list.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillon::net {

class Runtime {
public:
    Runtime(unsigned task_threads, unsigned blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The one runtime of the program, started on first use. The program's exit path stops it
    // with shutdown() before static destructors and exit handlers run.
    static Runtime& global();

    // Stops the runtime for good and waits for its threads: a blocking job in progress is
    // finished, a task is not resumed again and is destroyed where it waits (its sockets and
    // TLS sessions closed on the calling thread), and later work is dropped. A caller blocked
    // in block_on gets std::future_error. Safe to call more than once; never call it from a
    // thread of this runtime.
    void shutdown();

    // Shuts the global runtime down if it was ever started; the program's exit path calls it.
    static void shutdown_global();

    asio::io_context& context() { return m_io; }

    // Starts a detached task; an exception escaping it is logged with the task's name.
    void spawn(std::string name, Task<> task) { spawn_on(m_io, std::move(name), std::move(task)); }
    static void spawn_on(asio::io_context& io, std::string name, Task<> task);

    // Runs `work` on the blocking pool and resumes the caller with its result. An exception
    // thrown by the work is rethrown in the caller.
    template <typename F>
    Task<std::invoke_result_t<F>> run_blocking(F work) {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            // Named, not a temporary of the co_await expression (g++ 12 destroys those twice).
            auto running = asio::co_spawn(
                m_blocking.get_executor(),
                [work = std::move(work)]() mutable -> Task<> {
                    work();
                    co_return;
                },
                asio::use_awaitable);
            co_await std::move(running);
        } else {
            std::optional<R> out;
            auto running = asio::co_spawn(
                m_blocking.get_executor(),
                [&out, work = std::move(work)]() mutable -> Task<> {
                    out.emplace(work());
                    co_return;
                },
                asio::use_awaitable);
            co_await std::move(running);
            co_return std::move(*out);
        }
    }

    // Blocks the calling thread until the task is done. For blocking workers and tests; never
    // call it from a task thread of this runtime.
    template <typename T>
    T block_on(Task<T> task) {
        std::promise<T> promise;
        auto done = promise.get_future();
        // The task owns the promise: a task dropped at shutdown breaks it, which wakes the caller.
        asio::co_spawn(
            asio::make_strand(m_io),
            [promise = std::move(promise), task = std::move(task)]() mutable -> Task<> {
                try {
                    if constexpr (std::is_void_v<T>) {
                        co_await std::move(task);
                        promise.set_value();
                    } else {
                        promise.set_value(co_await std::move(task));
                    }
                } catch (...) {
                    promise.set_exception(std::current_exception());
                }
            },
            asio::detached);
        return done.get();
    }

private:
    // An io_context whose pending handlers can be destroyed without destroying the context.
    struct Context : asio::io_context {
        void drop_pending() { asio::execution_context::shutdown(); }
    };

    Context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    asio::thread_pool m_blocking;
    std::vector<std::thread> m_threads;
    std::mutex m_shutdown;
    bool m_stopped = false;
};

// Starts a detached task on the runtime of the given executor (a task's own executor).
void spawn_here(const asio::any_io_executor& executor, std::string name, Task<> task);

// Waits for the given time without holding a thread.
Task<> sleep_for(std::chrono::steady_clock::duration duration);

} // namespace quillon::net
