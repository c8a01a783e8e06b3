/*
 * Tests HotkeyManager against FakeHotkeyService. The cases cover creation, register_str replacing
 * one hot key with another, putting the previous hot key back when the service refuses a change,
 * and the unregister done on destruction. Most checks compare the exact sequence in the fake's
 * calls list and look for log records with the target "quillon_lib::system::hotkey". SetUp raises
 * the log level to Debug, and TearDown restores Info before ending the capture.
 */
#include "log/logging.h"
#include "system/hotkey_fake_service.h"
#include "system/hotkey_manager.h"

#include <gtest/gtest.h>
#include <vector>

namespace quillon {
namespace {

using testing::FakeHotkeyService;
using testing::hotkey_of;
using testing::register_call;
using testing::unregister_call;

class HotkeyManagerTest : public ::testing::Test {
protected:
    // The "Unregistered old hotkey" record is a debug one.
    void SetUp() override { logging::set_level(logging::Level::Debug); }
    void TearDown() override {
        logging::set_level(logging::Level::Info);
        logging::stop_capture(m_log);
    }

    HotkeyManager make_manager() { return HotkeyManager::create(m_service).value(); }
    // Matches the level, the exact message and the manager's own log target.
    bool logged(logging::Level level, const std::string& message) const {
        for (const auto& r : m_log->records())
            if (r.level == level && r.message == message &&
                r.target == "quillon_lib::system::hotkey")
                return true;
        return false;
    }

    FakeHotkeyService m_service;
    std::shared_ptr<logging::CaptureSink> m_log = logging::start_capture();
};

TEST_F(HotkeyManagerTest, CreateStartsEmptyAndLogs) {
    auto manager = make_manager();
    EXPECT_FALSE(manager.current_hotkey());
    EXPECT_TRUE(logged(logging::Level::Info, "HotkeyManager initialized"));
}

TEST_F(HotkeyManagerTest, CreateFailureNamesTheCause) {
    m_service.set_fail_create(true);
    auto manager = HotkeyManager::create(m_service);
    ASSERT_FALSE(manager);
    EXPECT_EQ(manager.message(), "Failed to create the global hotkey manager: no display");
}

TEST_F(HotkeyManagerTest, RegisterReplacesTheOldHotKey) {
    auto manager = make_manager();
    // Two successful registrations in a row, so the second must release the first.
    ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
    ASSERT_TRUE(manager.register_str("Alt+F13"));

    EXPECT_EQ(manager.current_hotkey(), hotkey_of("Alt+F13"));
    EXPECT_EQ(m_service.calls(), (std::vector<std::string>{register_call("Ctrl+Shift+KeyV"),
                                                           unregister_call("Ctrl+Shift+KeyV"),
                                                           register_call("Alt+F13")}));
    EXPECT_EQ(m_service.registered(), std::set<std::uint32_t>{hotkey_of("Alt+F13").id()});
    EXPECT_TRUE(
        logged(logging::Level::Debug,
               "Unregistered old hotkey: " + hotkey::debug_string(hotkey_of("Ctrl+Shift+KeyV"))));
    EXPECT_TRUE(logged(logging::Level::Info,
                       "Registered hotkey: " + hotkey::debug_string(hotkey_of("Alt+F13"))));
}

TEST_F(HotkeyManagerTest, RegisteringTheSameHotKeyAgainSucceeds) {
    auto manager = make_manager();
    ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
    // Different spacing and modifier order parse to the same id, yet the manager still unregisters
    // first; the fake refuses an id already registered, so the call would fail otherwise.
    ASSERT_TRUE(manager.register_str("Shift + Ctrl + KeyV"));
    EXPECT_EQ(m_service.calls(), (std::vector<std::string>{register_call("Ctrl+Shift+KeyV"),
                                                           unregister_call("Ctrl+Shift+KeyV"),
                                                           register_call("Ctrl+Shift+KeyV")}));
    EXPECT_EQ(manager.current_hotkey(), hotkey_of("Ctrl+Shift+KeyV"));
}

TEST_F(HotkeyManagerTest, ParseErrorChangesNothing) {
    auto manager = make_manager();
    ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
    // Clears the first registration's call so an empty list proves the parse failed before any
    // service call.
    m_service.clear_calls();

    auto result = manager.register_str("Ctrl+Nope");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Unknown key: Nope");
    EXPECT_TRUE(m_service.calls().empty());
    EXPECT_EQ(manager.current_hotkey(), hotkey_of("Ctrl+Shift+KeyV"));
}

TEST_F(HotkeyManagerTest, UnregisterFailureLeavesNoHotKey) {
    auto manager = make_manager();
    ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
    m_service.set_fail_unregister(true);

    auto result = manager.register_str("Alt+F13");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to unregister old hotkey");
    // After a failed unregister the manager holds no hot key, and Alt+F13 was never attempted: the
    // last call is the unregister.
    EXPECT_FALSE(manager.current_hotkey());
    EXPECT_EQ(m_service.calls().back(), unregister_call("Ctrl+Shift+KeyV"));
}

TEST_F(HotkeyManagerTest, RefusedFirstRegistrationLeavesNone) {
    auto manager = make_manager();
    m_service.refuse(hotkey_of("Alt+F13"));
    auto result = manager.register_str("Alt+F13");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to register hotkey");
    EXPECT_FALSE(manager.current_hotkey());
    // With no previous hot key there is nothing to put back, and the service holds nothing.
    EXPECT_TRUE(m_service.registered().empty());
}

TEST_F(HotkeyManagerTest, RefusedChangeRegistersThePreviousHotKeyAgain) {
    auto manager = make_manager();
    ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
    m_service.refuse(hotkey_of("Alt+F13"));
    m_service.clear_calls();

    auto result = manager.register_str("Alt+F13");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to register hotkey");
    EXPECT_EQ(manager.current_hotkey(), hotkey_of("Ctrl+Shift+KeyV"));
    EXPECT_EQ(m_service.registered(), std::set<std::uint32_t>{hotkey_of("Ctrl+Shift+KeyV").id()});
    // Order: release the old, try the new and have it refused, then register the old again.
    EXPECT_EQ(m_service.calls(), (std::vector<std::string>{unregister_call("Ctrl+Shift+KeyV"),
                                                           register_call("Alt+F13"),
                                                           register_call("Ctrl+Shift+KeyV")}));
}

TEST_F(HotkeyManagerTest, WhenThePreviousIsRefusedTooNoneIsLeftAndItIsLogged) {
    auto manager = make_manager();
    ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
    m_service.refuse(hotkey_of("Alt+F13"));
    // Refusing the old id makes the attempt to restore it fail as well.
    m_service.refuse(hotkey_of("Ctrl+Shift+KeyV"));

    auto result = manager.register_str("Alt+F13");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to register hotkey");
    EXPECT_FALSE(manager.current_hotkey());
    EXPECT_TRUE(m_service.registered().empty());
    bool error_logged = false;
    for (const auto& r : m_log->records())
        error_logged |= r.level == logging::Level::Error;
    EXPECT_TRUE(error_logged);
}

TEST_F(HotkeyManagerTest, DropUnregistersAndLogs) {
    {
        auto manager = make_manager();
        ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
        // A moved-from manager owns nothing and must not unregister on its own drop.
        HotkeyManager moved = std::move(manager);
    }
    EXPECT_TRUE(m_service.registered().empty());
    EXPECT_EQ(m_service.calls().back(), unregister_call("Ctrl+Shift+KeyV"));
    // One register and one unregister: only one of the two managers released the hot key, so the
    // moved-from one did nothing on destruction.
    EXPECT_EQ(m_service.calls().size(), 2u);
    EXPECT_TRUE(
        logged(logging::Level::Info,
               "Unregistered hotkey: " + hotkey::debug_string(hotkey_of("Ctrl+Shift+KeyV"))));
}

TEST_F(HotkeyManagerTest, DropFailureIsAWarningWithTheFixedText) {
    {
        auto manager = make_manager();
        ASSERT_TRUE(manager.register_str("Ctrl+Shift+KeyV"));
        m_service.set_fail_unregister(true);
    }
    // The warning carries the manager's fixed text, not the fake's "not registered".
    EXPECT_TRUE(logged(logging::Level::Warn,
                       "Failed to unregister hotkey on drop: Failed to unregister hotkey"));
}

TEST_F(HotkeyManagerTest, DropWithoutHotKeyCallsNothing) {
    { auto manager = make_manager(); }
    // A manager that never registered makes no service call when destroyed.
    EXPECT_TRUE(m_service.calls().empty());
}

} // namespace
} // namespace quillon
