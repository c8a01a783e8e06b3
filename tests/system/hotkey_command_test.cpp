/*
 * Tests set_hotkey and hotkey_for_startup against a FakeHotkeyService and a FakeAppHandle rooted
 * in a fresh temporary directory for each test. Each test stores a registered manager in the
 * HotkeyManagerCell, may write settings.json, then calls set_hotkey and checks three things: the
 * returned message, the hot key the cell now holds, and the text read back from the file. Together
 * the cases fix an order of steps. The paste shortcut is refused before any service call. Parse,
 * registration and unregistration errors leave the saved text as it was. A save that fails after a
 * successful registration keeps the new hot key.
 */
#include "config/settings.h"
#include "fixtures/fake_app_handle.h"
#include "log/logging.h"
#include "system/hotkey_command.h"
#include "system/hotkey_fake_service.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillon {
namespace {

using testing::FakeAppHandle;
using testing::FakeHotkeyService;
using testing::hotkey_of;

// Reads in binary and returns the whole content, so a comparison of two reads shows whether
// set_hotkey rewrote the file at all, even with the same fields.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetHotkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel test processes and the tests of one run from
        // sharing a settings file; remove_all clears whatever an earlier run left under the same
        // name.
        m_dir = std::filesystem::temp_directory_path() /
                ("quillon-set-hotkey-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_app = std::make_shared<FakeAppHandle>(m_dir);
    }
    void TearDown() override {
        // Ends the capture that m_log's initializer started when the fixture was built, before
        // SetUp ran.
        logging::stop_capture(m_log);
        std::filesystem::remove_all(m_dir);
    }

    void store_manager(const std::string& text) {
        // Registers through the fake and hands the manager to the cell; a false result from set
        // means the cell took it, since the tests never store twice.
        auto manager = HotkeyManager::create(m_service).value();
        ASSERT_TRUE(manager.register_str(text));
        ASSERT_FALSE(m_cell.set(std::move(manager)));
    }
    void save_hotkey(const std::string& text) {
        // Only the hotkey field differs from the defaults, so tests comparing whole settings can
        // start from AppSettings::defaults().
        auto settings = AppSettings::defaults();
        settings.hotkey = text;
        ASSERT_TRUE(settings.save_to_file(settings_path(m_app.get())));
    }
    std::string saved_hotkey() const {
        // Reads back through AppSettings rather than raw text, so these checks compare the hotkey
        // field alone.
        return AppSettings::load_from_file(settings_path(m_app.get())).value().hotkey;
    }
    std::optional<hotkey::HotKey> current() {
        // Goes through the cell as set_hotkey does; an empty optional means the cell's manager
        // holds no hot key.
        return m_cell.with_manager([](HotkeyManager& m) { return m.current_hotkey(); });
    }

    std::filesystem::path m_dir;
    std::shared_ptr<FakeAppHandle> m_app;
    FakeHotkeyService m_service;
    HotkeyManagerCell m_cell;
    // Initialised with the fixture object, so capture covers SetUp and every call in the test
    // body.
    std::shared_ptr<logging::CaptureSink> m_log = logging::start_capture();
};

TEST_F(SetHotkeyTest, WithoutManagerFailsAndLeavesTheFile) {
    save_hotkey("Alt+F13");
    const auto before = read_file(settings_path(m_app.get()));
    // The cell is empty here because store_manager was never called.
    auto result = set_hotkey(*m_app, "Alt+F14", m_cell);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "HotkeyManager not initialized");
    // Byte-for-byte equality proves set_hotkey did not even rewrite the file.
    EXPECT_EQ(read_file(settings_path(m_app.get())), before);
}

TEST_F(SetHotkeyTest, RegistersThenSavesTheText) {
    store_manager("Ctrl+Shift+KeyV");
    save_hotkey("Ctrl+Shift+KeyV");
    // The spaces around the plus sign still parse to Alt+F14, as the current() check shows.
    auto result = set_hotkey(*m_app, "Alt + F14", m_cell);
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(current(), hotkey_of("Alt+F14"));
    // The text is saved as the page sent it.
    EXPECT_EQ(saved_hotkey(), "Alt + F14");
    EXPECT_TRUE(m_log->contains("Hotkey updated: Alt + F14"));
}

TEST_F(SetHotkeyTest, WithoutSettingsFileSavesTheDefaultsWithTheNewHotKey) {
    // No save_hotkey call, so the fresh test directory holds no settings.json when set_hotkey
    // runs.
    store_manager("Ctrl+Shift+KeyV");
    ASSERT_TRUE(set_hotkey(*m_app, "Alt+F14", m_cell));
    auto expected = AppSettings::defaults();
    expected.hotkey = "Alt+F14";
    EXPECT_EQ(AppSettings::load_from_file(settings_path(m_app.get())).value(), expected);
}

TEST_F(SetHotkeyTest, KeepsTheOtherSettings) {
    store_manager("Ctrl+Shift+KeyV");
    auto settings = AppSettings::defaults();
    settings.stt_engine = "other";
    settings.prompt_words = {"Quillon"};
    ASSERT_TRUE(settings.save_to_file(settings_path(m_app.get())));

    // Only hotkey may change, so set_hotkey has to load the existing file and write it back rather
    // than start from defaults.
    ASSERT_TRUE(set_hotkey(*m_app, "Alt+F14", m_cell));
    settings.hotkey = "Alt+F14";
    EXPECT_EQ(AppSettings::load_from_file(settings_path(m_app.get())).value(), settings);
}

TEST_F(SetHotkeyTest, ErrorsKeepTheSavedTextAndTheRegisteredHotKey) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"Ctrl+Foo", "Unknown key: Foo"},
        {"Ctrl+Shift", "No key specified in hotkey string"},
        {"KeyV", "Hotkey must include at least one modifier key"},
        {"Alt+F15", "Failed to register hotkey"},
    };
    // The cases share one manager and one file, so each case also checks that the failures before
    // it left nothing behind.
    store_manager("Ctrl+Shift+KeyV");
    save_hotkey("Ctrl+Shift+KeyV");
    // The fake then fails any registration of this id; the expected message is set_hotkey's own,
    // not the fake's "taken by another client".
    m_service.refuse(hotkey_of("Alt+F15"));
    for (const auto& c : cases) {
        auto result = set_hotkey(*m_app, c.text, m_cell);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.message(), c.error) << c.text;
        EXPECT_EQ(saved_hotkey(), "Ctrl+Shift+KeyV") << c.text;
        // A refused combination gives the previous one back rather than none.
        EXPECT_EQ(current(), hotkey_of("Ctrl+Shift+KeyV")) << c.text;
    }
}

TEST_F(SetHotkeyTest, ThePasteShortcutIsRefusedBeforeTheOldHotKeyIsTouched) {
    // Control with V and nothing else, however it is written: the paste presses exactly that.
    const std::string refused[] = {"Ctrl+KeyV", "Control+KeyV", " Ctrl + KeyV\t", "Ctrl+Ctrl+KeyV",
                                   "Ctrl+KeyA+KeyV"};
    store_manager("Ctrl+Shift+KeyV");
    save_hotkey("Ctrl+Shift+KeyV");
    // Clears the calls made by store_manager, so an empty list afterwards proves set_hotkey
    // neither unregistered nor registered anything.
    m_service.clear_calls();
    for (const auto& text : refused) {
        auto result = set_hotkey(*m_app, text, m_cell);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.message(), kPasteShortcutRefused) << text;
        EXPECT_EQ(m_service.calls(), std::vector<std::string>{}) << text;
        EXPECT_EQ(current(), hotkey_of("Ctrl+Shift+KeyV")) << text;
        EXPECT_EQ(saved_hotkey(), "Ctrl+Shift+KeyV") << text;
    }
    // Any other modifier with V, or Control with another key, is a hot key like any other.
    for (const std::string text : {"Ctrl+Alt+KeyV", "Ctrl+Super+KeyV", "Alt+KeyV", "Ctrl+KeyB"}) {
        // Each success replaces the hot key the previous one left, so these run as a chain of
        // changes from Ctrl+Shift+KeyV.
        auto result = set_hotkey(*m_app, text, m_cell);
        ASSERT_TRUE(result) << text << ": " << result.message();
        EXPECT_EQ(current(), hotkey_of(text)) << text;
    }
}

TEST_F(SetHotkeyTest, UnregisterFailureIsReported) {
    store_manager("Ctrl+Shift+KeyV");
    save_hotkey("Ctrl+Shift+KeyV");
    // The fake's unregister now fails, so set_hotkey cannot release Ctrl+Shift+KeyV.
    m_service.set_fail_unregister(true);
    auto result = set_hotkey(*m_app, "Alt+F14", m_cell);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to unregister old hotkey");
    // Nothing is saved after an unregister failure.
    EXPECT_EQ(saved_hotkey(), "Ctrl+Shift+KeyV");
}

TEST_F(SetHotkeyTest, SaveErrorIsReturnedAndTheNewHotKeyStays) {
    store_manager("Ctrl+Shift+KeyV");
    // A directory where settings.json should be makes the save fail.
    std::filesystem::create_directories(settings_path(m_app.get()) / "blocker");
    auto result = set_hotkey(*m_app, "Alt+F14", m_cell);
    ASSERT_FALSE(result);
    // Only non-emptiness is checked because the message comes from the filesystem error.
    EXPECT_FALSE(result.message().empty());
    // The registration is not rolled back when the save fails afterwards.
    EXPECT_EQ(current(), hotkey_of("Alt+F14"));
}

// At start-up a saved hot key that set_hotkey would refuse gives way to the default for this
// run: the refusal in set_hotkey's words goes to the log and to the pages, settings.json stays.
TEST_F(SetHotkeyTest, StartUpRefusesWhatSetHotkeyRefusesAndUsesTheDefault) {
    struct Case {
        std::string saved;
        std::string registered;
        std::string refusal; // empty: taken as it is
    };
    const Case cases[] = {
        {"Ctrl+KeyV", settings::default_hotkey, kPasteShortcutRefused},
        {" Control + KeyV", settings::default_hotkey, kPasteShortcutRefused},
        {"Ctrl+Shift+Foo", settings::default_hotkey, "Unknown key: Foo"},
        {"Ctrl+Shift", settings::default_hotkey, "No key specified in hotkey string"},
        {"Alt+F13", "Alt+F13", ""},
        {"Ctrl+Shift+KeyV", "Ctrl+Shift+KeyV", ""},
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the saved text.
        SCOPED_TRACE(c.saved);
        save_hotkey(c.saved);
        const auto file = read_file(settings_path(m_app.get()));
        // Resets the events and log records left by the previous case, so each case sees only its
        // own.
        m_app->clear();
        m_log->clear();

        // The returned text is what start-up registers: the saved text when accepted, otherwise
        // settings::default_hotkey.
        EXPECT_EQ(hotkey_for_startup(c.saved, m_app.get()), c.registered);
        // A refused saved hot key is never overwritten on disk; the default holds for this run
        // only.
        EXPECT_EQ(read_file(settings_path(m_app.get())), file);
        const auto events = m_app->events();
        if (c.refusal.empty()) {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(m_log->messages().empty());
            continue;
        }
        // Exactly one event named "error" reaches the pages, carrying the refusal text alone as
        // payload.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "error");
        EXPECT_EQ(events[0].payload, c.refusal);
        EXPECT_TRUE(m_log->contains("The saved hotkey " + c.saved + " was refused: " + c.refusal +
                                    ". Using " + settings::default_hotkey +
                                    " until another one is set; settings.json keeps the saved "
                                    "text"))
            << (m_log->messages().empty() ? "" : m_log->messages().back());
    }
    // Without a handle (no pages yet) the refusal is only logged.
    EXPECT_EQ(hotkey_for_startup("Ctrl+KeyV", nullptr), settings::default_hotkey);
}

} // namespace
} // namespace quillon
