#include "net/runtime.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace quillon::net;
using namespace std::chrono_literals;

namespace {

// Sets a flag when the task holding it is destroyed.
struct DropFlag {
    std::shared_ptr<std::atomic<bool>> flag;
    ~DropFlag() { flag->store(true); }
};

// Waits far longer than any test runs, after telling the test it is waiting.
Task<int> wait_forever(std::promise<void>* waiting, std::shared_ptr<std::atomic<bool>> dropped) {
    DropFlag guard{std::move(dropped)};
    waiting->set_value();
    co_await sleep_for(1h);
    co_return 1;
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
