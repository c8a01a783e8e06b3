// The hot key end to end on the session's Xvfb: start-up registration, hold to talk, and
// set_hotkey moving the grab, with the X11 service and the real settings record.

#include "config/settings.h"
#include "fixtures/fake_app_handle.h"
#include "log/logging.h"
#include "platform/linux/x11_hotkey/x11_hotkey_service.h"
#include "system/hotkey_command.h"
#include "system/hotkey_listener.h"
#include "x11_test_keyboard.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace quillon {
namespace {

using testing::FakeAppHandle;
using testing::TestKeyboard;

hotkey::HotKey parse(std::string_view text) {
    return hotkey::parse_hotkey(text).value();
}

// Stands in for the core: counts the calls that handle_hotkey would get.
class CallCounter {
public:
    HotkeyHandler handler() {
        return [this](const AppHandlePtr&, hotkey::KeyState) {
            std::lock_guard lock(m_mutex);
            ++m_calls;
            m_changed.notify_all();
            return ok();
        };
    }
    bool wait_for(int calls) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(15), [&] { return m_calls >= calls; });
    }
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
};

// The states of the events the listener handled, in order, from its log records.
std::vector<std::string> handled_events(const logging::CaptureSink& log, std::uint32_t id) {
    std::vector<std::string> states;
    for (const auto& message : log.messages()) {
        for (auto state : {hotkey::KeyState::Pressed, hotkey::KeyState::Released})
            if (message ==
                "Global hotkey event: " + hotkey::debug_string(hotkey::HotkeyEvent{id, state}))
                states.push_back(state == hotkey::KeyState::Pressed ? "pressed" : "released");
    }
    return states;
}

class X11HotkeyAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::have_test_display())
            GTEST_SKIP() << "needs the desktop of scripts/test-session";
        m_keyboard = std::make_unique<TestKeyboard>();
        m_dir = std::filesystem::temp_directory_path() /
                ("quillon-x11-hotkey-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_app = std::make_shared<FakeAppHandle>(m_dir);
    }
    void TearDown() override {
        if (m_listener.joinable()) {
            m_events->disconnect();
            m_listener.join();
        }
        logging::stop_capture(m_log);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // As setup_global_hotkey does, but on a queue of this test so the listener can be ended.
    void start(const std::string& text) {
        auto manager = HotkeyManager::create(*m_service).value();
        ASSERT_TRUE(manager.register_str(text));
        ASSERT_FALSE(m_cell.set(std::move(manager)));
        m_listener = std::thread([this, handler = m_counter.handler()] {
            run_hotkey_listener(*m_events, m_cell, m_app, handler);
        });
    }
    // Ends the listener once everything sent before has been handled.
    void stop_listener() {
        m_events->disconnect();
        m_listener.join();
    }
    void save_hotkey(const std::string& text) {
        auto settings = AppSettings::defaults();
        settings.hotkey = text;
        ASSERT_TRUE(settings.save_to_file(settings_path(m_app.get())));
    }
    std::string saved_hotkey() const {
        return AppSettings::load_from_file(settings_path(m_app.get())).value().hotkey;
    }

    std::unique_ptr<TestKeyboard> m_keyboard;
    std::filesystem::path m_dir;
    std::shared_ptr<FakeAppHandle> m_app;
    std::shared_ptr<hotkey::HotkeyEventQueue> m_events =
        std::make_shared<hotkey::HotkeyEventQueue>();
    std::shared_ptr<hotkey::GlobalHotkeyService> m_service = x11::make_x11_hotkey_service(m_events);
    HotkeyManagerCell m_cell;
    CallCounter m_counter;
    std::thread m_listener;
    std::shared_ptr<logging::CaptureSink> m_log = logging::start_capture();
};

TEST_F(X11HotkeyAppTest, HoldingTheDefaultHotKeyGivesOneCallOnPressAndOneOnRelease) {
    const auto hotkey = parse(settings::default_hotkey);
    // The real start-up path: the process-wide service, queue and HOTKEY_MANAGER. Another test
    // program of the suite may hold the default for a moment; try again for a while then.
    Result<void> setup = fail("not tried");
    for (int attempt = 0; attempt < 50 && !setup; ++attempt) {
        setup = setup_global_hotkey(settings::default_hotkey, m_app, m_counter.handler(),
                                    x11::x11_hotkey_service());
        if (!setup)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(setup) << setup.message();
    ASSERT_TRUE(HOTKEY_MANAGER.is_set());

    // Long enough for the server's auto-repeat, which must not reach the core.
    m_keyboard->hold(hotkey, std::chrono::seconds(1));
    // A second, short stroke: whatever the hold produced is handled before it.
    m_keyboard->tap(hotkey);
    ASSERT_TRUE(m_counter.wait_for(4));
    EXPECT_EQ(handled_events(*m_log, hotkey.id()),
              (std::vector<std::string>{"pressed", "released", "pressed", "released"}));
}

TEST_F(X11HotkeyAppTest, SetHotkeyMovesTheGrabAndSavesAfterSuccess) {
    const auto old_hotkey = parse("Ctrl+Alt+Shift+F13");
    const auto new_hotkey = parse("Ctrl+Alt+Shift+F14");
    save_hotkey("Ctrl+Alt+Shift+F13");
    start("Ctrl+Alt+Shift+F13");

    auto result = set_hotkey(*m_app, "Ctrl+Alt+Shift+F14", m_cell);
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(saved_hotkey(), "Ctrl+Alt+Shift+F14");

    m_keyboard->tap(old_hotkey); // no longer ours
    m_keyboard->tap(new_hotkey);
    ASSERT_TRUE(m_counter.wait_for(2));
    stop_listener();
    EXPECT_EQ(m_counter.calls(), 2);
    EXPECT_EQ(handled_events(*m_log, new_hotkey.id()),
              (std::vector<std::string>{"pressed", "released"}));
}

TEST_F(X11HotkeyAppTest, RefusedChangeKeepsTheOldHotKeyFiringAndTheSavedText) {
    const auto old_hotkey = parse("Ctrl+Alt+Shift+F15");
    const auto taken = parse("Ctrl+Alt+Shift+F16");
    save_hotkey("Ctrl+Alt+Shift+F15");
    start("Ctrl+Alt+Shift+F15");

    m_keyboard->grab(taken); // another application holds it
    auto result = set_hotkey(*m_app, "Ctrl+Alt+Shift+F16", m_cell);
    m_keyboard->ungrab(taken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to register hotkey");
    EXPECT_EQ(saved_hotkey(), "Ctrl+Alt+Shift+F15");

    m_keyboard->tap(old_hotkey);
    ASSERT_TRUE(m_counter.wait_for(2));
    stop_listener();
    EXPECT_EQ(handled_events(*m_log, old_hotkey.id()),
              (std::vector<std::string>{"pressed", "released"}));
}

TEST_F(X11HotkeyAppTest, ThePasteShortcutIsRefusedAndTheOldHotKeyKeepsFiring) {
    const auto old_hotkey = parse("Ctrl+Alt+Shift+F17");
    save_hotkey("Ctrl+Alt+Shift+F17");
    start("Ctrl+Alt+Shift+F17");

    auto result = set_hotkey(*m_app, "Ctrl+KeyV", m_cell);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), kPasteShortcutRefused);
    EXPECT_EQ(saved_hotkey(), "Ctrl+Alt+Shift+F17");

    // Ctrl+V itself is not typed here: other programs of the suite may have a window focused.
    m_keyboard->tap(old_hotkey);
    ASSERT_TRUE(m_counter.wait_for(2));
    stop_listener();
    EXPECT_EQ(m_counter.calls(), 2);
    EXPECT_EQ(handled_events(*m_log, old_hotkey.id()),
              (std::vector<std::string>{"pressed", "released"}));
}

// A settings.json that holds Ctrl+V (an older version let it through): start-up takes the
// default instead, so nobody grabs the user's Ctrl+V (another client can take a grab of it)
// and the paste reaches the applications. settings.json stays; the pages hear why. (That the
// default registers and dictates, the real program's start-up test and
// HoldingTheDefaultHotKeyGivesOneCallOnPressAndOneOnRelease show.)
TEST_F(X11HotkeyAppTest, ASavedCtrlVGivesWayToTheDefaultAndLeavesCtrlVFree) {
    save_hotkey("Ctrl+KeyV");
    const std::string registered = hotkey_for_startup("Ctrl+KeyV", m_app.get());
    EXPECT_EQ(registered, settings::default_hotkey);
    auto other = HotkeyManager::create(*m_service).value();
    auto ctrl_v = other.register_str("Ctrl+KeyV");
    EXPECT_TRUE(ctrl_v) << "Ctrl+V is grabbed: " << ctrl_v.message();

    EXPECT_EQ(saved_hotkey(), "Ctrl+KeyV");
    const auto events = m_app->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "error");
    EXPECT_EQ(events[0].payload, kPasteShortcutRefused);
}

} // namespace
} // namespace quillon
