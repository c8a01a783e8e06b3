/*
 * Tests the coroutine primitives run on Runtime. BoundedQueue has copyable senders that wait when
 * the queue is full. OneShot reports a value, closed or timed out. AsyncSlot is a lock that can be
 * held across suspension points, and run_blocking moves work off the runtime's threads. Tests
 * drive coroutines either with block_on, which waits for a Task's result, or with spawn, using
 * atomics and promises to carry results back to the test thread.
 */
#include "net/async_slot.h"
#include "net/bounded_queue.h"
#include "net/oneshot.h"
#include "net/runtime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quillon::net;
using namespace std::chrono_literals;

namespace {

using Queue = BoundedQueue<int>;

// Collects items until receive yields an empty result, which happens once the queue is closed and
// every item already queued has been taken.
Task<std::vector<int>> drain(Queue::Receiver receiver) {
    std::vector<int> got;
    while (auto item = co_await receiver.receive())
        got.push_back(*item);
    co_return got;
}

} // namespace

TEST(BoundedQueue, DeliversInOrderAndClosesWhenBothSendersAreGone) {
    Runtime rt(2, 1);
    auto [first, receiver] = Queue::create(4);
    auto second = std::make_unique<Queue::Sender>(first);
    // Four items fit a capacity of four, so none of the sends waits before the drain starts.
    auto received = rt.block_on([](Queue::Sender a, std::unique_ptr<Queue::Sender> b,
                                   Queue::Receiver r) -> Task<std::vector<int>> {
        EXPECT_TRUE(co_await a.send(1));
        EXPECT_TRUE(co_await b->send(2));
        EXPECT_TRUE(co_await a.send(3));
        b.reset(); // one sender left: the queue stays open
        EXPECT_TRUE(co_await a.send(4));
        { auto gone = std::move(a); }
        co_return co_await drain(std::move(r));
    }(std::move(first), std::move(second), std::move(receiver)));
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3, 4}));
}

TEST(BoundedQueue, AFullQueueMakesTheSenderWaitWithoutLosingItems) {
    Runtime rt(2, 1);
    auto [sender, receiver] = Queue::create(2);
    std::atomic<int> sent{0};
    rt.spawn("producer", [](Queue::Sender s, std::atomic<int>& count) -> Task<> {
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(co_await s.send(int(i)));
            ++count;
        }
    }(std::move(sender), sent));
    // The producer stops at the bound while nobody receives.
    for (int i = 0; i < 500 && sent.load() < 2; ++i)
        std::this_thread::sleep_for(2ms);
    // The extra pause gives the producer time to run past its bound if it could, so a count of
    // exactly 2 shows that it waits.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(sent.load(), 2);
    auto received = rt.block_on(drain(std::move(receiver)));
    ASSERT_EQ(received.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(received[i], i);
}

TEST(BoundedQueue, FinishDrainsAndClosingTheReceiverStopsSenders) {
    Runtime rt(2, 1);
    {
        auto [sender, receiver] = Queue::create(4);
        auto other = sender; // still alive, yet finish ends the stream
        auto got = rt.block_on([](Queue::Sender s, Queue::Receiver r) -> Task<std::vector<int>> {
            co_await s.send(7);
            s.finish();
            // A send after finish reports failure rather than queueing the item.
            EXPECT_FALSE(co_await s.send(8));
            co_return co_await drain(std::move(r));
        }(std::move(sender), std::move(receiver)));
        EXPECT_EQ(got, std::vector<int>{7});
    }
    {
        // A sender blocked on a full queue is released by the receiver going away.
        auto [sender, receiver] = Queue::create(1);
        auto result = std::make_shared<std::promise<std::vector<bool>>>();
        rt.spawn("blocked", [](Queue::Sender s, auto out) -> Task<> {
            std::vector<bool> outcomes;
            outcomes.push_back(co_await s.send(1));
            outcomes.push_back(co_await s.send(2)); // waits: the queue is full
            out->set_value(outcomes);
        }(std::move(sender), result));
        // The pause lets the producer reach its second, waiting send before the receiver is
        // dropped.
        std::this_thread::sleep_for(30ms);
        { auto gone = std::move(receiver); }
        EXPECT_EQ(result->get_future().get(), (std::vector<bool>{true, false}));
    }
}

TEST(OneShot, GivesTheValueOrReportsClosedOrTimedOut) {
    Runtime rt(2, 1);
    using Channel = OneShot<std::string>;
    {
        auto [sender, receiver] = Channel::create();
        sender.send("text");
        auto got = rt.block_on(receiver.receive());
        EXPECT_EQ(got.status, Channel::Status::Value);
        EXPECT_EQ(*got.value, "text");
    }
    {
        auto [sender, receiver] = Channel::create();
        rt.spawn("drop", [](Channel::Sender s) -> Task<> {
            co_await sleep_for(20ms);
            { auto gone = std::move(s); }
        }(std::move(sender)));
        // Dropping the sender without sending ends the wait with Closed rather than a value.
        EXPECT_EQ(rt.block_on(receiver.receive()).status, Channel::Status::Closed);
    }
    {
        auto [sender, receiver] = Channel::create();
        auto got = rt.block_on(receiver.receive(std::chrono::steady_clock::now() + 30ms));
        EXPECT_EQ(got.status, Channel::Status::TimedOut);
        // A timed-out receive leaves the channel usable, so a value sent afterwards is still
        // received.
        sender.send("late"); // still delivered to a later receive
        EXPECT_EQ(*rt.block_on(receiver.receive()).value, "late");
    }
}

TEST(AsyncSlot, OneHolderAtATimeAcrossSuspensions) {
    Runtime rt(4, 1);
    AsyncSlot<int> slot(0);
    std::atomic<int> inside{0}, worst{0};
    auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 8; ++i) {
        rt.spawn("holder",
                 [](AsyncSlot<int>& s, std::atomic<int>& in, std::atomic<int>& max,
                    std::shared_ptr<std::atomic<int>> finished) -> Task<> {
                     for (int round = 0; round < 5; ++round) {
                         auto guard = co_await s.lock();
                         // inside counts the current holders and worst keeps its peak. A peak of 1
                         // shows the slot was never held twice, even across the sleep.
                         max = std::max(max.load(), ++in);
                         co_await sleep_for(1ms); // held across a suspension, as a ping's send is
                         ++*guard;
                         --in;
                     }
                     ++*finished;
                 }(slot, inside, worst, done));
    }
    while (*done < 8)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(worst.load(), 1);
    // Eight holders times five rounds give 40. The guard returned here is a temporary released at
    // the end of the statement, which is why the first try_lock below succeeds.
    EXPECT_EQ(*rt.block_on(slot.lock()), 40);
    auto held = slot.try_lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(slot.try_lock());
}

TEST(Runtime, RunsBlockingWorkAndPassesItsFailureOn) {
    Runtime rt(2, 2);
    auto caller = std::this_thread::get_id();
    auto value = rt.block_on(rt.run_blocking([caller] {
        EXPECT_NE(std::this_thread::get_id(), caller);
        return 42;
    }));
    EXPECT_EQ(value, 42);
    // An exception thrown by the blocking work comes back out of block_on.
    EXPECT_THROW(rt.block_on(rt.run_blocking([]() -> int { throw std::runtime_error("boom"); })),
                 std::runtime_error);
}
