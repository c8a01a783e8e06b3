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
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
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

    // Stops the runtime for good and waits for its threads. From its start no new work is
    // taken: spawn drops its task, and block_on fails at once with std::future_error, as does
    // a caller already blocked in it. A blocking job in progress is finished; a task is not
    // resumed again and is destroyed where it waits, be it a timer, a socket, a queue, a
    // one-shot or a slot (its sockets and TLS sessions closed on the calling thread, before
    // this returns). Safe to call more than once; never call it from a thread of this runtime.
    void shutdown();

    // Shuts the global runtime down if it was ever started; the program's exit path calls it.
    static void shutdown_global();

    asio::io_context& context() { return m_io; }

    // Starts a detached task; an exception escaping it is logged with the task's name. Once
    // shutdown has begun the task is dropped without running.
    void spawn(std::string name, Task<> task);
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
        auto call = std::make_shared<BlockingCall<T>>();
        auto done = call->promise.get_future();
        Entry entry(*this, call);
        if (!entry)
            throw std::future_error(std::future_errc::broken_promise);
        Forget forget{*this, call.get()};
        // The task owns a guard that wakes the caller with an error should the task be
        // dropped at shutdown before it settled the call.
        asio::co_spawn(
            asio::make_strand(m_io),
            [call, guard = AbandonOnDrop(call), task = std::move(task)]() mutable -> Task<> {
                try {
                    if constexpr (std::is_void_v<T>) {
                        co_await std::move(task);
                        call->settle([](std::promise<T>& p) { p.set_value(); });
                    } else {
                        T value = co_await std::move(task);
                        call->settle([&](std::promise<T>& p) { p.set_value(std::move(value)); });
                    }
                } catch (...) {
                    auto error = std::current_exception();
                    call->settle([&](std::promise<T>& p) { p.set_exception(error); });
                }
            },
            asio::detached);
        entry.leave();
        return done.get();
    }

private:
    // A thread waiting in block_on. Either its task settles it, or shutdown does when the task
    // can no longer run; whichever comes first wins.
    struct PendingCall {
        virtual ~PendingCall() = default;
        virtual void abandon() = 0;
    };

    template <typename T>
    struct BlockingCall final : PendingCall {
        std::mutex mutex;
        bool settled = false;
        std::promise<T> promise;

        template <typename Set>
        void settle(Set set) {
            std::lock_guard lock(mutex);
            if (settled)
                return;
            settled = true;
            set(promise);
        }
        void abandon() override {
            settle([](std::promise<T>& p) {
                p.set_exception(
                    std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
            });
        }
    };

    class AbandonOnDrop {
    public:
        explicit AbandonOnDrop(std::shared_ptr<PendingCall> call)
            : m_call(std::move(call)) {}
        AbandonOnDrop(AbandonOnDrop&&) noexcept = default;
        AbandonOnDrop& operator=(AbandonOnDrop&&) = delete;
        ~AbandonOnDrop() {
            if (m_call)
                m_call->abandon();
        }

    private:
        std::shared_ptr<PendingCall> m_call;
    };

    // Admission of outside work. While an Entry is held, shutdown waits before it drains the
    // queues; once shutdown has begun, no Entry is granted.
    class Entry {
    public:
        Entry(Runtime& runtime, std::shared_ptr<PendingCall> call = nullptr);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        explicit operator bool() const { return m_admitted; }
        // Out of the doorway before the end of the scope (block_on, before it waits).
        void leave();

    private:
        Runtime& m_runtime;
        bool m_admitted = false;
    };

    struct Forget {
        Runtime& runtime;
        PendingCall* call;
        ~Forget() { runtime.forget(call); }
    };

    void forget(PendingCall* call);

    // An io_context whose pending handlers can be destroyed without destroying the context.
    struct Context : asio::io_context {
        void drop_pending() { asio::execution_context::shutdown(); }
    };
    // The same for the blocking pool: jobs that never started.
    struct Pool : asio::thread_pool {
        using asio::thread_pool::thread_pool;
        void drop_pending() { asio::execution_context::shutdown(); }
    };

    Context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    Pool m_blocking;
    std::vector<std::thread> m_threads;
    std::mutex m_shutdown;
    bool m_stopped = false;

    std::mutex m_gate;
    std::condition_variable m_gate_clear;
    bool m_closed = false;
    unsigned m_entering = 0;
    std::vector<std::shared_ptr<PendingCall>> m_calls;
};

// Starts a detached task on the runtime of the given executor (a task's own executor).
void spawn_here(const asio::any_io_executor& executor, std::string name, Task<> task);

// Waits for the given time without holding a thread.
Task<> sleep_for(std::chrono::steady_clock::duration duration);

} // namespace quillon::net
