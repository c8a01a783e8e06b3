// The X11 service on the session's Xvfb: grabs, folded auto-repeat, releases and refusals.

#include "platform/linux/x11_hotkey/x11_hotkey_service.h"
#include "system/hotkey_manager.h"
#include "x11_test_keyboard.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <variant>

namespace quillon {
namespace {

using hotkey::HotkeyEvent;
using hotkey::KeyState;
using testing::TestKeyboard;

// Parses the fixed combination strings of these tests, each of which is expected to parse.
hotkey::HotKey parse(std::string_view text) {
    return hotkey::parse_hotkey(text).value();
}

// Each test gets its own queue and X11 service, and SetUp skips before any key is sent when no
// test display is present.
class X11HotkeyServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::have_test_display())
            GTEST_SKIP() << "needs the desktop of scripts/test-session";
        m_keyboard = std::make_unique<TestKeyboard>();
    }

    // The next event, waiting for it as long as a slow machine may need.
    std::optional<HotkeyEvent> next_event() {
        // Polls every 5 ms for up to 10 s, ignoring anything else try_receive gives, and returns
        // nullopt on time-out so the test fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto received = m_events->try_receive();
            if (auto* event = std::get_if<HotkeyEvent>(&received))
                return *event;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Declared before m_service, which the member initializers build from it, so it must stay
    // first.
    std::shared_ptr<hotkey::HotkeyEventQueue> m_events =
        std::make_shared<hotkey::HotkeyEventQueue>();
    std::shared_ptr<hotkey::GlobalHotkeyService> m_service = x11::make_x11_hotkey_service(m_events);
    std::unique_ptr<TestKeyboard> m_keyboard;
};

// A 1.2 s hold lets the server auto-repeat. Because the queue keeps the server's order and the
// sentinel is tapped afterwards, any unfolded repeat would appear where the sentinel's press is
// expected.
TEST_F(X11HotkeyServiceTest, HeldKeyGivesOnePressAndOneRelease) {
    auto manager = m_service->create_manager().value();
    const auto hotkey = parse("Ctrl+Alt+Shift+F19");
    const auto sentinel = parse("Ctrl+Alt+Shift+F20");
    ASSERT_TRUE(manager->register_hotkey(hotkey));
    ASSERT_TRUE(manager->register_hotkey(sentinel));

    m_keyboard->hold(hotkey, std::chrono::milliseconds(1200));
    // Events arrive in the server's order: whatever the hold produced comes before these.
    m_keyboard->tap(sentinel);

    EXPECT_EQ(next_event(), (HotkeyEvent{hotkey.id(), KeyState::Pressed}));
    EXPECT_EQ(next_event(), (HotkeyEvent{hotkey.id(), KeyState::Released}));
    EXPECT_EQ(next_event(), (HotkeyEvent{sentinel.id(), KeyState::Pressed}));
    EXPECT_EQ(next_event(), (HotkeyEvent{sentinel.id(), KeyState::Released}));
}

// Releasing the modifiers first means the last key is released with no modifiers down, yet it must
// still count as this hot key's release.
TEST_F(X11HotkeyServiceTest, ReleaseIsMatchedByKeycodeWhateverTheModifiers) {
    auto manager = m_service->create_manager().value();
    const auto hotkey = parse("Ctrl+Alt+Shift+F21");
    ASSERT_TRUE(manager->register_hotkey(hotkey));
    const auto codes = m_keyboard->keycodes(hotkey);

    m_keyboard->press(hotkey);
    // Releases every code but the last, which is taken to be the main key.
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) // modifiers up first
        m_keyboard->key(codes[i], false);
    m_keyboard->key(codes.back(), false);

    EXPECT_EQ(next_event(), (HotkeyEvent{hotkey.id(), KeyState::Pressed}));
    EXPECT_EQ(next_event(), (HotkeyEvent{hotkey.id(), KeyState::Released}));
}

TEST_F(X11HotkeyServiceTest, FiresWithNumLockOn) {
    auto manager = m_service->create_manager().value();
    const auto hotkey = parse("Ctrl+Alt+Shift+F22");
    ASSERT_TRUE(manager->register_hotkey(hotkey));
    // Zero would mean no key is mapped to Num Lock, which the test needs.
    const unsigned num_lock = m_keyboard->num_lock_keycode();
    ASSERT_NE(num_lock, 0u);

    m_keyboard->key(num_lock, true); // Num Lock on
    m_keyboard->key(num_lock, false);
    m_keyboard->tap(hotkey);
    // A second tap turns Num Lock off, so later tests on the same server start without it.
    m_keyboard->key(num_lock, true); // and off again for the other tests
    m_keyboard->key(num_lock, false);

    EXPECT_EQ(next_event(), (HotkeyEvent{hotkey.id(), KeyState::Pressed}));
    EXPECT_EQ(next_event(), (HotkeyEvent{hotkey.id(), KeyState::Released}));
}

// The first event must be the sentinel's press, which shows that tapping the removed combination
// produced nothing.
TEST_F(X11HotkeyServiceTest, UnregisteredCombinationNoLongerFires) {
    auto manager = m_service->create_manager().value();
    const auto gone = parse("Ctrl+Alt+Shift+F23");
    const auto sentinel = parse("Ctrl+Alt+Shift+F24");
    ASSERT_TRUE(manager->register_hotkey(gone));
    ASSERT_TRUE(manager->register_hotkey(sentinel));
    ASSERT_TRUE(manager->unregister_hotkey(gone));
    // Removing the same combination a second time reports failure.
    EXPECT_FALSE(manager->unregister_hotkey(gone));

    m_keyboard->tap(gone);
    m_keyboard->tap(sentinel);
    EXPECT_EQ(next_event(), (HotkeyEvent{sentinel.id(), KeyState::Pressed}));
}

TEST_F(X11HotkeyServiceTest, RefusesKeysWithoutCodeAndCombinationsHeldByOthers) {
    auto manager = m_service->create_manager().value();
    // Each of these names has no key code on the server, so registration must fail with that
    // reason.
    for (const char* text :
         {"Ctrl+F30", "Ctrl+Fn", "Alt+Unidentified", "Alt+MicrophoneMuteToggle"}) {
        auto result = manager->register_hotkey(parse(text));
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.message().find("has no key code"), std::string::npos) << result.message();
    }

    // While another client holds the grab, registration fails. Releasing that grab must let the
    // same manager register it afterwards.
    const auto taken = parse("Ctrl+Alt+Shift+F18");
    m_keyboard->grab(taken);
    auto result = manager->register_hotkey(taken);
    m_keyboard->ungrab(taken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "The key combination is already taken by another application");
    // Once the other client lets go, the same combination can be had.
    EXPECT_TRUE(manager->register_hotkey(taken));
}

// Through HotkeyManager, the refusal comes back as a general message and leaves no current hot
// key.
TEST_F(X11HotkeyServiceTest, HeldCombinationFailsHotkeyManagerRegistration) {
    auto manager = HotkeyManager::create(*m_service).value();
    const auto taken = parse("Ctrl+Alt+Shift+F17");
    m_keyboard->grab(taken);
    auto result = manager.register_str("Ctrl+Alt+Shift+F17");
    m_keyboard->ungrab(taken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to register hotkey");
    EXPECT_FALSE(manager.current_hotkey());
}

TEST(X11HotkeyServiceNoDisplay, CreateFailsWithAClearMessage) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    // Display :4711 is taken to have no server; the old value is restored before any assertion, so
    // a failure cannot leave DISPLAY changed.
    setenv("DISPLAY", ":4711", 1); // no server there
    auto manager = x11::make_x11_hotkey_service(std::make_shared<hotkey::HotkeyEventQueue>())
                       ->create_manager();
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    // Building the service succeeds here, and the failure shows up only when create_manager is
    // called.
    ASSERT_FALSE(manager);
    EXPECT_NE(manager.message().find("X11 session"), std::string::npos) << manager.message();
}

} // namespace
} // namespace quillon
