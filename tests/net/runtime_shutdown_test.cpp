#include "net/async_slot.h"
#include "net/bounded_queue.h"
#include "net/oneshot.h"
#include "net/runtime.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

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

using tcp = asio::ip::tcp;

// Notes whether, and on which thread, the task holding the note was destroyed.
struct Destruction {
    std::atomic<bool> done = false;
    std::thread::id thread;
};

struct DestructionNote {
    explicit DestructionNote(std::shared_ptr<Destruction> d)
        : destruction(std::move(d)) {}
    DestructionNote(DestructionNote&&) noexcept = default;
    ~DestructionNote() {
        if (!destruction)
            return;
        destruction->thread = std::this_thread::get_id();
        destruction->done.store(true, std::memory_order_release);
    }
    std::shared_ptr<Destruction> destruction;
};

// What a task of the program holds while it waits: a live connection (here one end of a
// loopback TCP connection, opened on the runtime) and, for the test, a note of its end.
struct Holdings {
    tcp::socket socket;
    DestructionNote note;
};

// The task's end on the runtime's context, the test's end on a context of its own.
std::pair<tcp::socket, tcp::socket> connect_loopback(asio::io_context& task_side,
                                                     asio::io_context& test_side) {
    tcp::acceptor acceptor(test_side, {asio::ip::address_v4::loopback(), 0});
    tcp::socket task_end(task_side);
    task_end.connect(acceptor.local_endpoint());
    return {std::move(task_end), acceptor.accept()};
}

// True once the other end of the connection has been closed (the peer reads end of stream).
bool closed_within(tcp::socket& peer, std::chrono::milliseconds limit) {
    pollfd watched{peer.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    char byte = 0;
    return ::recv(peer.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

using Queue = BoundedQueue<int>;
using Channel = OneShot<int>;

// A slot locked by somebody outside the runtime.
struct LockedSlot {
    AsyncSlot<int> slot;
    std::optional<AsyncSlot<int>::Guard> guard{slot.try_lock()};
};

// One way for a task to wait. `start` spawns a task that takes `held` and tells `waiting`
// just before it waits; it gives what the test keeps outside the runtime meanwhile.
struct WaitingCase {
    const char* name;
    std::function<std::shared_ptr<void>(Runtime&, Holdings, std::promise<void>&)> start;
};

const WaitingCase waiting_cases[] = {
    {"sleeping on a timer",
     [](Runtime& rt, Holdings held, std::promise<void>& waiting) -> std::shared_ptr<void> {
         rt.spawn("sleeping", [](Holdings, std::promise<void>& w) -> Task<> {
             w.set_value();
             co_await sleep_for(1h);
         }(std::move(held), waiting));
         return nullptr;
     }},
    {"receiving from a queue whose sender is held outside",
     [](Runtime& rt, Holdings held, std::promise<void>& waiting) -> std::shared_ptr<void> {
         auto [sender, receiver] = Queue::create(1);
         rt.spawn("receiving", [](Holdings, Queue::Receiver r, std::promise<void>& w) -> Task<> {
             w.set_value();
             co_await r.receive();
         }(std::move(held), std::move(receiver), waiting));
         return std::make_shared<Queue::Sender>(std::move(sender));
     }},
    {"sending into a full queue whose receiver is held outside",
     [](Runtime& rt, Holdings held, std::promise<void>& waiting) -> std::shared_ptr<void> {
         auto [sender, receiver] = Queue::create(1);
         rt.spawn("sending", [](Holdings, Queue::Sender s, std::promise<void>& w) -> Task<> {
             co_await s.send(1);
             w.set_value();
             co_await s.send(2); // the queue is full
         }(std::move(held), std::move(sender), waiting));
         return std::make_shared<Queue::Receiver>(std::move(receiver));
     }},
    {"receiving from a one-shot whose sender is held outside",
     [](Runtime& rt, Holdings held, std::promise<void>& waiting) -> std::shared_ptr<void> {
         auto [sender, receiver] = Channel::create();
         rt.spawn("receiving", [](Holdings, Channel::Receiver r, std::promise<void>& w) -> Task<> {
             w.set_value();
             co_await r.receive();
         }(std::move(held), std::move(receiver), waiting));
         return std::make_shared<Channel::Sender>(std::move(sender));
     }},
    {"locking a slot held outside",
     [](Runtime& rt, Holdings held, std::promise<void>& waiting) -> std::shared_ptr<void> {
         auto outside = std::make_shared<LockedSlot>();
         rt.spawn("locking", [](Holdings, AsyncSlot<int>& slot, std::promise<void>& w) -> Task<> {
             w.set_value();
             co_await slot.lock();
         }(std::move(held), outside->slot, waiting));
         return outside;
     }},
};

} // namespace

// Quitting during a recording leaves tasks waiting on queues, one-shots and slots, whose other
// ends are held elsewhere. Shutdown destroys each of them where it waits, on its own thread,
// and what is released after the runtime is gone finds nothing left to resume.
TEST(RuntimeShutdown, DestroysEveryWaitingTaskAndClosesItsConnection) {
    for (const auto& c : waiting_cases) {
        SCOPED_TRACE(c.name);
        auto rt = std::make_shared<Runtime>(2, 1);
        asio::io_context test_side;
        auto [task_end, peer] = connect_loopback(rt->context(), test_side);
        auto destruction = std::make_shared<Destruction>();
        std::promise<void> waiting;
        auto started = waiting.get_future();
        auto outside =
            c.start(*rt, Holdings{std::move(task_end), DestructionNote(destruction)}, waiting);
        started.wait();
        std::this_thread::sleep_for(50ms); // parked where it waits

        rt->shutdown();
        const bool destroyed = destruction->done.load(std::memory_order_acquire);
        EXPECT_TRUE(destroyed) << "the task outlived the shutdown";
        if (destroyed) {
            EXPECT_EQ(destruction->thread, std::this_thread::get_id());
        }
        EXPECT_TRUE(closed_within(peer, 2s)) << "the task's connection is still open";

        // A task that shutdown missed still refers to the context: that one is kept for it, so
        // that the failure is reported instead of crashing the run.
        if (destroyed)
            rt.reset();
        outside.reset();
    }
}

// Whoever holds the other end may let go on a thread of its own while the runtime stops (the
// recorder's, the hot key's), and go on after the runtime is gone. Each wake-up then resumes its
// task before the queues are destroyed or finds nothing left to resume; run under the sanitizers
// this shows a post that races with that destruction or lands in a freed context.
TEST(RuntimeShutdown, WakeUpsFromAnotherThreadWhileStoppingResumeOrFindNothing) {
    constexpr int task_count = 40;
    auto rt = std::make_shared<Runtime>(2, 1);
    std::vector<Channel::Sender> senders;
    std::vector<std::shared_ptr<Destruction>> destructions;
    std::atomic<int> waiting = 0;
    for (int i = 0; i < task_count; ++i) {
        auto [sender, receiver] = Channel::create();
        senders.push_back(std::move(sender));
        destructions.push_back(std::make_shared<Destruction>());
        rt->spawn("receiving",
                  [](Channel::Receiver r, DestructionNote, std::atomic<int>& w) -> Task<> {
                      ++w;
                      co_await r.receive();
                  }(std::move(receiver), DestructionNote(destructions.back()), waiting));
    }
    while (waiting < task_count)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms); // parked

    std::atomic<int> sent = 0;
    std::thread sending([&] {
        for (auto& sender : senders) {
            sender.send(1);
            ++sent;
            std::this_thread::sleep_for(200us);
        }
    });
    while (sent < task_count / 4)
        std::this_thread::sleep_for(100us);
    rt->shutdown();
    for (int i = 0; i < task_count; ++i)
        EXPECT_TRUE(destructions[i]->done.load()) << "task " << i << " outlived the shutdown";
    rt.reset();
    sending.join();
}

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
