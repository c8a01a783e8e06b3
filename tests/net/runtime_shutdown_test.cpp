#include "net/bounded_queue.h"
#include "net/runtime.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace quillon::net;
using namespace std::chrono_literals;

namespace {

// Sets a flag when the task holding it is destroyed.
struct DropFlag {
    explicit DropFlag(std::shared_ptr<std::atomic<bool>> f)
        : flag(std::move(f)) {}
    DropFlag(DropFlag&&) noexcept = default;
    ~DropFlag() {
        if (flag)
            flag->store(true);
    }
    std::shared_ptr<std::atomic<bool>> flag;
};

// Waits far longer than any test runs, after telling the test it is waiting.
Task<int> wait_forever(std::promise<void>* waiting, std::shared_ptr<std::atomic<bool>> dropped) {
    DropFlag guard{std::move(dropped)};
    waiting->set_value();
    co_await sleep_for(1h);
    co_return 1;
}

Task<int> answer() {
    co_return 42;
}

// Runs shutdown on a thread of its own. False when it has not returned in time: that thread is
// then left behind, holding the runtime, so that a hang fails the test instead of stalling it.
bool shuts_down_within(std::shared_ptr<Runtime> rt, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto returned = done->get_future();
    std::thread stopping([rt, done] {
        rt->shutdown();
        done->set_value();
    });
    if (returned.wait_for(limit) != std::future_status::ready) {
        stopping.detach();
        return false;
    }
    stopping.join();
    return true;
}

// Runs `job` on the runtime's blocking pool, as the transcription step runs.
template <typename F>
void start_blocking_job(Runtime& rt, F job) {
    rt.spawn("blocking_job", [](Runtime& r, F work) -> Task<> {
        co_await r.run_blocking(std::move(work));
    }(rt, std::move(job)));
}

} // namespace

// The program's exit path relies on these: when shutdown returns, no thread of the runtime runs
// and no task is left to be destroyed later by a static destructor.
TEST(RuntimeShutdown, DestroysWaitingTasksAndWakesTheirBlockedCaller) {
    Runtime rt(2, 1);
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> waiting;
    auto started = waiting.get_future();
    auto caller = std::async(std::launch::async,
                             [&] { return rt.block_on(wait_forever(&waiting, dropped)); });
    started.wait();
    rt.shutdown();
    EXPECT_TRUE(dropped->load());
    EXPECT_THROW(caller.get(), std::future_error);
}

TEST(RuntimeShutdown, FinishesABlockingJobInProgressAndDropsLaterWork) {
    Runtime rt(2, 1);
    std::atomic<bool> job_started = false;
    std::atomic<bool> job_finished = false;
    rt.spawn("blocking_job",
             [](Runtime& r, std::atomic<bool>& started, std::atomic<bool>& finished) -> Task<> {
                 co_await r.run_blocking([&] {
                     started = true;
                     std::this_thread::sleep_for(200ms);
                     finished = true;
                 });
             }(rt, job_started, job_finished));
    while (!job_started)
        std::this_thread::sleep_for(1ms);
    rt.shutdown();
    EXPECT_TRUE(job_finished);

    std::atomic<bool> ran = false;
    rt.spawn("after_shutdown", [](std::atomic<bool>& flag) -> Task<> {
        flag = true;
        co_return;
    }(ran));
    rt.shutdown(); // a second call is harmless
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran);
}

// A blocking job that waits on the runtime while the user quits (the transcription step's waits
// for the handle and the transcript): quitting must neither wait for it for ever nor leave it
// stuck, whether the job was waiting already or only gets there once the runtime is stopping.
TEST(RuntimeShutdown, ABlockingJobWaitingOnTheRuntimeIsRefusedAndShutdownReturns) {
    enum class Outcome { Pending, Finished, Refused };
    struct Shared {
        std::promise<void> waiting;
        std::atomic<bool> stopping = false;
        std::atomic<Outcome> outcome = Outcome::Pending;
        std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
    };
    for (bool waits_before_shutdown : {true, false}) {
        SCOPED_TRACE(waits_before_shutdown ? "waiting when shutdown begins"
                                           : "waiting after shutdown began");
        auto rt = std::make_shared<Runtime>(2, 1);
        auto shared = std::make_shared<Shared>();
        auto in_job = shared->waiting.get_future();
        start_blocking_job(*rt, [runtime = rt.get(), shared, waits_before_shutdown] {
            try {
                if (waits_before_shutdown) {
                    runtime->block_on(wait_forever(&shared->waiting, shared->dropped));
                } else {
                    shared->waiting.set_value();
                    while (!shared->stopping)
                        std::this_thread::sleep_for(1ms);
                    std::this_thread::sleep_for(100ms); // well inside the shutdown
                    runtime->block_on(answer());
                }
                shared->outcome = Outcome::Finished;
            } catch (const std::future_error&) {
                shared->outcome = Outcome::Refused;
            }
        });
        in_job.wait();
        shared->stopping = true;
        ASSERT_TRUE(shuts_down_within(rt, 10s)) << "shutdown hangs";
        EXPECT_EQ(shared->outcome, Outcome::Refused);
        if (waits_before_shutdown) {
            EXPECT_TRUE(shared->dropped->load());
        }
    }
}

// Work offered while the runtime stops, from the threads that do so in the program: a blocking
// job in progress wakes tasks and completes (posts to the io context), and the hot-key thread
// starts tasks. None of it may meet the queues while they are destroyed; run under
// ThreadSanitizer this shows any such race.
TEST(RuntimeShutdown, WorkOfferedFromOtherThreadsWhileStoppingIsRefusedOrDrained) {
    Runtime rt(2, 1);
    std::atomic<bool> job_started = false;
    std::atomic<bool> stopping = false;
    std::atomic<bool> job_finished = false;
    std::atomic<int> late_runs = 0;
    start_blocking_job(rt, [&] {
        job_started = true;
        while (!stopping)
            std::this_thread::sleep_for(1ms);
        auto until = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < until) {
            asio::post(rt.context(), [&] { ++late_runs; });
            std::this_thread::sleep_for(100us);
        }
        job_finished = true;
    });
    std::atomic<bool> stopped = false;
    std::thread presses([&] {
        while (!stopped) {
            rt.spawn("press", [](std::atomic<int>& runs) -> Task<> {
                ++runs;
                co_return;
            }(late_runs));
            std::this_thread::sleep_for(100us);
        }
    });
    while (!job_started)
        std::this_thread::sleep_for(1ms);
    stopping = true;
    rt.shutdown();
    stopped = true;
    presses.join();
    EXPECT_TRUE(job_finished);

    // Refused from now on: the task is gone before spawn returns, and it never runs.
    const int runs = late_runs;
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    rt.spawn("after_shutdown", [](DropFlag, std::atomic<int>& runs) -> Task<> {
        ++runs;
        co_return;
    }(DropFlag(dropped), late_runs));
    EXPECT_TRUE(dropped->load());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(late_runs, runs);
}

// Tasks still waiting on each other when the runtime stops, as the audio pump and the session
// do: one holds the only sending end and sleeps, the other waits for an item. Destroying the
// first wakes the second, and destroying that one closes the receiving end of the same queue.
TEST(RuntimeShutdown, DestroysTasksThatWaitOnEachOther) {
    using Queue = BoundedQueue<int>;
    auto rt = std::make_shared<Runtime>(2, 1);
    auto [sender, receiver] = Queue::create(1);
    auto receiver_dropped = std::make_shared<std::atomic<bool>>(false);
    auto sender_dropped = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> receiving;
    std::promise<void> sleeping;
    auto receiving_started = receiving.get_future();
    auto sleeping_started = sleeping.get_future();
    rt->spawn("receiving", [](Queue::Receiver r, DropFlag, std::promise<void>* started) -> Task<> {
        started->set_value();
        co_await r.receive();
    }(std::move(receiver), DropFlag(receiver_dropped), &receiving));
    rt->spawn("sending", [](Queue::Sender, DropFlag, std::promise<void>* started) -> Task<> {
        started->set_value();
        co_await sleep_for(1h);
    }(std::move(sender), DropFlag(sender_dropped), &sleeping));
    receiving_started.wait();
    sleeping_started.wait();
    std::this_thread::sleep_for(20ms); // both parked
    ASSERT_TRUE(shuts_down_within(rt, 10s)) << "shutdown hangs";
    EXPECT_TRUE(sender_dropped->load());
    EXPECT_TRUE(receiver_dropped->load());
}
