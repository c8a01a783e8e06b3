/*
 * Tests run_hotkey_listener and setup_global_hotkey with FakeHotkeyService. Most tests first fill
 * the fake's queue and disconnect it, then run the listener on the test thread. The listener
 * drains the queued events, meets Disconnected and returns, and the handler has been called only
 * for events whose id matches the cell's current hot key. LateClock, passed in as the
 * ListenerClock, replaces real sleeping so the poll times can be compared as exact numbers. The
 * setup tests start a real listener thread that is never joined and wait for its exit record in
 * the log.
 */
#include "fixtures/fake_app_handle.h"
#include "log/logging.h"
#include "system/hotkey_fake_service.h"
#include "system/hotkey_listener.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quillon {
namespace {

using hotkey::KeyState;
using testing::FakeAppHandle;
using testing::FakeHotkeyService;
using testing::hotkey_of;

bool logged(const logging::CaptureSink& log, logging::Level level, const std::string& message) {
    // The target must be exactly "quillon_lib", which also tells these records apart from those
    // the manager logs under its own target.
    for (const auto& r : log.records())
        if (r.level == level && r.message == message && r.target == "quillon_lib")
            return true;
    return false;
}

// Waits (without asserting on time) until a record shows up; detached threads log last.
bool wait_for_record(const logging::CaptureSink& log, const std::string& message) {
    // The deadline only keeps a hung thread from blocking the run; passing never depends on
    // timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log.contains(message)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class HotkeyListenerTest : public ::testing::Test {
protected:
    void TearDown() override { logging::stop_capture(m_log); }

    // Registers `text` in the cell as start-up does, without starting a thread.
    void store_manager(HotkeyManagerCell& cell, const std::string& text) {
        // The manager registers through m_service, so its events arrive on the same queue the
        // listener reads.
        auto manager = HotkeyManager::create(m_service).value();
        ASSERT_TRUE(manager.register_str(text));
        ASSERT_FALSE(cell.set(std::move(manager)));
    }

    FakeHotkeyService m_service;
    std::shared_ptr<logging::CaptureSink> m_log = logging::start_capture();
    AppHandlePtr m_app = std::make_shared<FakeAppHandle>();
};

TEST_F(HotkeyListenerTest, CallsTheHandlerForPressAndReleaseOfTheRegisteredHotKeyOnly) {
    HotkeyManagerCell cell;
    const auto registered = hotkey_of("Ctrl+Shift+KeyV");
    const auto other = hotkey_of("Alt+F13");

    store_manager(cell, "Ctrl+Shift+KeyV");
    // other was never registered; its press and release must be filtered out by id.
    m_service.send(other, KeyState::Pressed);
    m_service.send(registered, KeyState::Pressed);
    m_service.send(other, KeyState::Released);
    m_service.send(registered, KeyState::Released);
    // With the queue disconnected after the four events, run_hotkey_listener returns on this
    // thread once they are handled.
    m_service.events().disconnect();

    // The core starts a recording on a press only, so the state goes through with the call.
    std::vector<std::pair<const AppHandle*, KeyState>> calls;
    run_hotkey_listener(
        m_service.events(), cell, m_app, [&](const AppHandlePtr& app, KeyState state) {
            calls.emplace_back(app.get(), state);
            // The HOTKEY_MANAGER lock must be free while the core runs; if it were held, this
            // second thread would wait for ever.
            auto id =
                std::async(std::launch::async, [&] {
                    return cell.with_manager([](HotkeyManager& m) { return m.current_hotkey(); });
                }).get();
            // The other thread got the lock and saw a hot key, which could only happen if the
            // listener had released it.
            EXPECT_TRUE(id);
            return ok();
        });

    EXPECT_EQ(calls, (std::vector<std::pair<const AppHandle*, KeyState>>{
                         {m_app.get(), KeyState::Pressed}, {m_app.get(), KeyState::Released}}));
    EXPECT_TRUE(logged(*m_log, logging::Level::Info, "Hotkey listener thread started"));
    EXPECT_TRUE(logged(*m_log, logging::Level::Info,
                       "Global hotkey event: " + hotkey::debug_string(hotkey::HotkeyEvent{
                                                     registered.id(), KeyState::Pressed})));
    EXPECT_TRUE(logged(*m_log, logging::Level::Info,
                       "Global hotkey event: " + hotkey::debug_string(hotkey::HotkeyEvent{
                                                     registered.id(), KeyState::Released})));
    // The disconnect ends the loop with an error record, and the exit itself is logged at Error
    // level as well.
    EXPECT_TRUE(logged(*m_log, logging::Level::Error, "Hotkey receiver error: Disconnected"));
    EXPECT_TRUE(logged(*m_log, logging::Level::Error, "Hotkey listener thread exited"));
}

TEST_F(HotkeyListenerTest, EventsBeforeTheManagerIsStoredAreDropped) {
    // The cell is never set, so the listener has no hot key to match against.
    HotkeyManagerCell cell;
    m_service.send(hotkey_of("Ctrl+Shift+KeyV"), KeyState::Pressed);
    m_service.send(hotkey_of("Ctrl+Shift+KeyV"), KeyState::Released);
    m_service.events().disconnect();
    int calls = 0;
    run_hotkey_listener(m_service.events(), cell, m_app, [&](const AppHandlePtr&, KeyState) {
        ++calls;
        return ok();
    });
    EXPECT_EQ(calls, 0);
}

TEST_F(HotkeyListenerTest, HandlerErrorsAreLoggedAndTheListenerGoesOn) {
    HotkeyManagerCell cell;
    store_manager(cell, "Alt+F14");
    m_service.send(hotkey_of("Alt+F14"), KeyState::Pressed);
    m_service.send(hotkey_of("Alt+F14"), KeyState::Released);
    m_service.events().disconnect();

    int calls = 0;
    run_hotkey_listener(m_service.events(), cell, m_app,
                        [&](const AppHandlePtr&, KeyState) -> Result<void> {
                            // The first call fails; the second still happening proves the failure
                            // did not end the loop.
                            if (++calls == 1)
                                return fail("Recording too short");
                            return ok();
                        });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(logged(*m_log, logging::Level::Error,
                       "Failed to handle hotkey event: Recording too short"));
}

TEST_F(HotkeyListenerTest, AfterAChangeOnlyTheNewHotKeyMatches) {
    HotkeyManagerCell cell;
    store_manager(cell, "Alt+F15");
    // Replaces Alt+F15 with Alt+F16 in the stored manager, so only the second press matches.
    ASSERT_TRUE(cell.with_manager([](HotkeyManager& m) { return m.register_str("Alt+F16"); }));
    m_service.send(hotkey_of("Alt+F15"), KeyState::Pressed);
    m_service.send(hotkey_of("Alt+F16"), KeyState::Pressed);
    m_service.events().disconnect();

    int calls = 0;
    run_hotkey_listener(m_service.events(), cell, m_app, [&](const AppHandlePtr&, KeyState) {
        ++calls;
        return ok();
    });
    EXPECT_EQ(calls, 1);
}

// A clock whose sleeps all run `oversleep` long, as a busy machine's do; it disconnects the
// queue after `polls` sleeps so the listener ends.
struct LateClock {
    using TimePoint = std::chrono::steady_clock::time_point;
    // Starts at the clock's epoch, so each recorded sleep target is in milliseconds from the
    // start.
    TimePoint now{};
    std::chrono::milliseconds oversleep{3};
    std::vector<long long> sleeps_until_ms; // relative to the start
    int polls = 6;
    hotkey::HotkeyEventQueue* events = nullptr;

    // The lambdas capture this, so the LateClock must outlive the listener run that uses them.
    ListenerClock clock() {
        return {[this] { return now; },
                [this](TimePoint until) {
                    sleeps_until_ms.push_back(
                        std::chrono::duration_cast<std::chrono::milliseconds>(until - TimePoint{})
                            .count());
                    // A sleep never ends before its target and always ends oversleep after it, or
                    // after now if the target was already past.
                    now = std::max(now, until) + oversleep;
                    // Disconnecting inside the last sleep makes the next receive report
                    // Disconnected, ending the run after exactly polls sleeps.
                    if (static_cast<int>(sleeps_until_ms.size()) == polls)
                        events->disconnect();
                }};
    }
};

TEST_F(HotkeyListenerTest, PollsKeepTheirBeatWhenSleepsRunLong) {
    struct Case {
        const char* name;
        bool event_first;                    // a press waits in the queue at the start
        std::chrono::milliseconds handling;  // how long the handler takes
        std::chrono::milliseconds oversleep; // how late every sleep ends
        std::vector<long long> expected;     // when each sleep is to end, ms from the start
    };
    using std::chrono::milliseconds;
    // First case: the sleep to 50 ends at 53, and the next target is 100 rather than 103, so
    // lateness does not shift the beat. Third case: the sleep to 50 ends at 120, past the beat at
    // 100, so the next sleep targets 120 and ends at 190.
    const std::vector<Case> cases = {
        {"empty queue", false, milliseconds(0), milliseconds(3), {50, 100, 150, 200, 250, 300}},
        // 50 ms after the handling ended, then on that beat.
        {"after an event", true, milliseconds(7), milliseconds(3), {57, 107, 157, 207, 257, 307}},
        // Held up for longer than an interval: the next poll at once, then the beat from there.
        {"a sleep late by more than an interval",
         false,
         milliseconds(0),
         milliseconds(70),
         {50, 120, 190, 260, 330, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyManagerCell cell;
        store_manager(cell, "Alt+F17");
        hotkey::HotkeyEventQueue events;
        if (c.event_first)
            events.send({hotkey_of("Alt+F17").id(), KeyState::Pressed});
        LateClock late;
        late.oversleep = c.oversleep;
        late.events = &events;
        run_hotkey_listener(
            events, cell, m_app,
            [&](const AppHandlePtr&, KeyState) {
                late.now += c.handling;
                return ok();
            },
            late.clock());
        EXPECT_EQ(late.sleeps_until_ms, c.expected);
    }
}

TEST_F(HotkeyListenerTest, SetupRegistersStoresAndStartsTheListener) {
    // Held by shared_ptr because setup_global_hotkey takes the service that way and the listener
    // thread it starts uses it.
    auto service = std::make_shared<FakeHotkeyService>();
    // The listener is never joined; once it has logged its exit it no longer touches the cell.
    HotkeyManagerCell cell;
    std::promise<void> called;
    auto result = setup_global_hotkey(
        "Ctrl+Shift+KeyV", m_app,
        [&called](const AppHandlePtr&, KeyState) {
            called.set_value();
            return ok();
        },
        service, cell);
    ASSERT_TRUE(result) << result.message();
    ASSERT_TRUE(cell.is_set());
    EXPECT_EQ(service->registered(), std::set<std::uint32_t>{hotkey_of("Ctrl+Shift+KeyV").id()});

    service->send(hotkey_of("Ctrl+Shift+KeyV"), KeyState::Pressed);
    // Returns only after the listener thread has called the handler for the press.
    called.get_future().wait();
    service->events().disconnect();
    // Once the exit record appears, the thread no longer touches cell, which goes out of scope at
    // the end of the test.
    ASSERT_TRUE(wait_for_record(*m_log, "Hotkey listener thread exited"));

    const std::vector<std::string> order = {
        "Registering global hotkey Ctrl+Shift+KeyV...", "HotkeyManager initialized",
        "Registered hotkey: " + hotkey::debug_string(hotkey_of("Ctrl+Shift+KeyV")),
        "Global hotkey Ctrl+Shift+KeyV registered"};
    auto messages = m_log->messages();
    auto at = messages.begin();
    for (const auto& expected : order) {
        // Each search starts at the previous match, so the records must appear in this order, with
        // others allowed in between.
        at = std::find(at, messages.end(), expected);
        EXPECT_NE(at, messages.end()) << "missing or out of order: " << expected;
    }
}

TEST_F(HotkeyListenerTest, SetupErrorsAreReturnedUnchangedAndLeaveTheCellUnset) {
    struct Case {
        std::string text;
        bool fail_create;
        std::string error;
    };
    const Case cases[] = {
        {"Ctrl+Nope", false, "Unknown key: Nope"},
        {"KeyV", false, "Hotkey must include at least one modifier key"},
        {"Alt+F17", false, "Failed to register hotkey"},
        {"Ctrl+Shift+KeyV", true, "Failed to create the global hotkey manager: no display"},
    };
    for (const auto& c : cases) {
        auto service = std::make_shared<FakeHotkeyService>();
        // Only the Alt+F17 case uses this id; the refusal makes registration fail after parsing
        // has succeeded.
        service->refuse(hotkey_of("Alt+F17"));
        service->set_fail_create(c.fail_create);
        HotkeyManagerCell cell;
        auto result = setup_global_hotkey(
            c.text, m_app, [](const AppHandlePtr&, KeyState) { return ok(); }, service, cell);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.message(), c.error) << c.text;
        EXPECT_FALSE(cell.is_set()) << c.text;
        // A failed setup leaves no registration behind in the service.
        EXPECT_TRUE(service->registered().empty()) << c.text;
    }
}

TEST_F(HotkeyListenerTest, ASecondSetupKeepsTheStoredManagerAndDropsTheNewOne) {
    auto service = std::make_shared<FakeHotkeyService>();
    HotkeyManagerCell cell;
    const auto handler = [](const AppHandlePtr&, KeyState) { return ok(); };
    ASSERT_TRUE(setup_global_hotkey("Alt+F18", m_app, handler, service, cell));
    // The cell already holds the Alt+F18 manager, yet the call still reports success.
    ASSERT_TRUE(setup_global_hotkey("Alt+F19", m_app, handler, service, cell));

    // Only Alt+F18 remains, so the manager built for Alt+F19 unregistered its hot key when it was
    // dropped.
    EXPECT_EQ(service->registered(), std::set<std::uint32_t>{hotkey_of("Alt+F18").id()});
    EXPECT_EQ(cell.with_manager([](HotkeyManager& m) { return m.current_hotkey(); }),
              hotkey_of("Alt+F18"));
    service->events().disconnect();
    // Both listeners end: two exit records.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto exits = [&] {
        auto messages = m_log->messages();
        return std::count(messages.begin(), messages.end(), "Hotkey listener thread exited");
    };
    // Both setups started a listener on the same queue; waits until both have logged their exit or
    // the deadline passes.
    while (exits() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(exits(), 2);
}

} // namespace
} // namespace quillon
