#pragma once

// What the real-program page tests share: the session check, software painting for
// screenshots, polling of page expressions and files, and the page helpers that act as a user
// would (typing into React inputs, pressing menu triggers, clicking by text).

#include "fixtures/app_driver.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#define REQUIRE_SESSION()                                                                          \
    if (std::getenv("QUILLON_TEST_SESSION") == nullptr)                                            \
    GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>"

namespace quillon::testing {

// Under Xvfb the webview's GL compositing never reaches the screen that the screenshots read.
class SoftwarePainting : public ::testing::Environment {
public:
    void SetUp() override { setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1); }
};
inline const auto* const software_painting =
    ::testing::AddGlobalTestEnvironment(new SoftwarePainting);

// A screenshot's file beside the test program, where the build keeps its output, named after
// the program: pages_app_test-main-light-en.png.
inline std::filesystem::path shot(const std::string& name) {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path() / (exe.filename().string() + "-" + name + ".png");
}

// The file as JSON, or null while it is missing or half written.
inline nlohmann::json read_json(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

// Polls until `done` holds (or the time is up); the program writes its files asynchronously.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Page helpers: typing into a React input needs the native value setter and an input event;
// the menus open on a primary-button pointer press, as under a real mouse.
inline const char* const kPageHelpers = R"js(
    const byText = (selector, text) =>
        Array.from(document.querySelectorAll(selector)).find((e) => e.textContent.trim() === text);
    const type = (input, text) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
        input.dispatchEvent(new Event('input', {bubbles: true}));
    };
    const press = (element) => {
        element.dispatchEvent(new PointerEvent('pointerdown',
            {bubbles: true, cancelable: true, button: 0, buttons: 1, pointerType: 'mouse'}));
    };
)js";

// Runs a script (a function body, which may use the helpers and `arguments`) in the page.
inline Result<nlohmann::json> run(AppDriver& app, const std::string& script,
                                  const nlohmann::json& args = nlohmann::json::array()) {
    return app.execute(std::string(kPageHelpers) + script, args);
}

// Polls a page expression (which may use the helpers and `arguments`) until it gives `expected`
// (or the time is up) and returns the last value.
inline nlohmann::json wait_for_value(AppDriver& app, const std::string& expression,
                                     const nlohmann::json& expected,
                                     const nlohmann::json& args = nlohmann::json::array(),
                                     std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    nlohmann::json last;
    eventually(
        [&] {
            auto value = run(app, "return " + expression + ";", args);
            if (value)
                last = *value;
            return value && last == expected;
        },
        timeout);
    return last;
}

inline nlohmann::json wait_for_value(AppDriver& app, const std::string& expression,
                                     const nlohmann::json& expected,
                                     std::chrono::milliseconds timeout) {
    return wait_for_value(app, expression, expected, nlohmann::json::array(), timeout);
}

// Starts the program and waits until the main window's page has drawn its frame.
inline void start_on_main(AppDriver& app, AppDriverOptions options = {}) {
    ASSERT_TRUE(app.start(std::move(options))) << "WebDriver start";
    ASSERT_TRUE(app.wait_for_log("App setup complete")) << app.log_text();
    ASSERT_TRUE(app.switch_to_label("main"));
    ASSERT_TRUE(app.wait_for_bridge());
    ASSERT_EQ(wait_for_value(app, "document.querySelectorAll('.nav-item').length", 3), 3);
}

// Clicks the sidebar entry with this text and waits until it is the current page.
inline void go_to(AppDriver& app, const std::string& page) {
    auto clicked = run(app,
                       "const item = byText('.nav-item', arguments[0]);"
                       "if (!item) return false; item.click(); return true;",
                       nlohmann::json{page});
    ASSERT_TRUE(clicked) << clicked.message();
    ASSERT_EQ(*clicked, true) << "no navigation item " << page;
    ASSERT_EQ(wait_for_value(app,
                             "document.querySelector('.nav-item-current')?.textContent.trim() ?? "
                             "null",
                             page),
              page);
}

// The main window as an X window of this program (its id on the program's display), for real
// key presses and clicks through xdotool.
inline Result<std::string> main_window(AppDriver& app) {
    std::optional<pid_t> pid;
    eventually([&] { return (pid = app.app_pid()).has_value(); });
    if (!pid)
        return fail("the program's process was not found");
    auto found = QTRY(app.run_on_display("xdotool search --onlyvisible --pid " +
                                         std::to_string(*pid) + " --name '^Quillon$'"));
    std::string id = found.substr(0, found.find('\n'));
    if (id.empty())
        return fail("the main window was not found");
    return id;
}

// A menu trigger of the Settings dialog, found by its accessible label, which follows the
// language.
inline std::string menu_trigger(const std::string& label) {
    return "Array.from(document.querySelectorAll('.settings-panel .menu-trigger'))"
           ".find((b) => b.getAttribute('aria-label') === " +
           nlohmann::json(label).dump() + ")";
}

// Opens the menu, picks the entry with this text and waits until the trigger shows it, which it
// does once the choice has been made (and, for the stored settings, answered by the program).
// `label_after` is the menu's label once the choice is made, which a language choice changes.
inline void choose(AppDriver& app, const std::string& menu, const std::string& entry,
                   const std::string& shown, const std::string& label_after) {
    const std::string trigger = menu_trigger(menu);
    ASSERT_EQ(wait_for_value(app, trigger + "?.disabled ?? null", false), false) << menu;
    ASSERT_TRUE(run(app, "press(" + trigger + "); return 1;"));
    ASSERT_EQ(wait_for_value(app, "byText('[role=menuitem]', arguments[0]) !== undefined", true,
                             nlohmann::json{entry}),
              true)
        << "menu " << menu << " shows no " << entry;
    ASSERT_TRUE(run(app, "byText('[role=menuitem]', arguments[0]).click(); return 1;",
                    nlohmann::json{entry}));
    const std::string after = menu_trigger(label_after);
    EXPECT_EQ(wait_for_value(app, after + "?.textContent.trim() ?? null", shown), shown) << menu;
    EXPECT_EQ(wait_for_value(app, "document.querySelector('[role=menu]') === null", true), true)
        << "menu " << menu << " stayed open";
}

inline void choose(AppDriver& app, const std::string& menu, const std::string& entry) {
    choose(app, menu, entry, entry, menu);
}

} // namespace quillon::testing
