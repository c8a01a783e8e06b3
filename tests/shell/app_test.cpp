// The real program in the headless desktop session: start-up, its windows, the bridge in its
// real pages (driven through WebKitWebDriver), the policy in the real webview and the tray.

#include "fixtures/app_driver.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Only the presence of QUILLON_TEST_SESSION counts, so even an empty value marks the session.
bool in_session() {
    return std::getenv("QUILLON_TEST_SESSION") != nullptr;
}

// Expands to an unbraced if, so it must stand as a statement of its own; GTEST_SKIP returns from
// the test body, and it only works as the first step of a test.
#define REQUIRE_SESSION()                                                                          \
    if (!in_session())                                                                             \
    GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>"

// The whole file as bytes; a file that is missing or cannot be opened gives an empty string rather
// than an error.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Mapped X windows of this program with this exact title; xdotool fails when there is none.
// Matching the process keeps tests apart that run side by side in one session.
bool visible_window_titled(AppDriver& app, const std::string& title) {
    // No process id means the program is not running, so no window can be visible.
    auto pid = app.app_pid();
    if (!pid)
        return false;
    // The title goes between ^ and $ inside single quotes, so xdotool matches the whole name as a
    // regular expression and a title that is only a prefix does not match.
    auto found = app.run_on_display("xdotool search --all --onlyvisible --pid " +
                                    std::to_string(*pid) + " --name '^" + title + "$'");
    // xdotool prints one window id per line; a failed run or empty output both mean no such
    // window.
    return found && !found->empty();
}

// The do/while lets the macro end in a semicolon like a call; ASSERT_TRUE returns from the test on
// failure, showing why the start failed.
#define START_APP(app, ...)                                                                        \
    do {                                                                                           \
        auto started_ = (app).start(__VA_ARGS__);                                                  \
        ASSERT_TRUE(started_) << started_.message();                                               \
    } while (false)

// Starts the program without WebDriver, for tests that need the program's own exit status and
// touch no page.
AppDriverOptions started_directly() {
    AppDriverOptions options;
    options.webdriver = false;
    return options;
}

// Polls every 100 ms and checks the condition at least once, even with a zero timeout. With the 10
// s default that is about a hundred checks; a deadline that passes during a sleep returns false
// without one more check.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Recognises the answer of a command the program lists but has not implemented, so those tests
// skip instead of failing.
bool not_implemented(const PageAnswer& answer, const std::string& command) {
    return !answer.ok && answer.value == "Command " + command + " is not implemented yet";
}

TEST(App, StartsWithoutSettingsWritesNoneAndLogsTheSetupInOrder) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("App setup complete")) << app.log_text();

    // Starting without settings must not create settings.json on disk.
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "settings.json"));

    // A log line: [date][time][target][LEVEL] message, with the target in group 1, the level in
    // group 2 and the text in group 3.
    const std::regex line(
        R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]+)\]\[([A-Z]+)\] (.*)$)");
    std::vector<std::string> setup_records;
    std::istringstream log(app.log_text());
    for (std::string text; std::getline(log, text);) {
        std::smatch parts;
        // Every line of the log must have this shape, not only the set-up records.
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        // rfind with position 0 is a prefix test, so any "Settings loaded: " record is kept and
        // then compared whole below.
        if (parts[1] == "quillon_lib" && parts[2] == "INFO" &&
            (parts[3] == "Quillon starting..." ||
             parts[3].str().rfind("Settings loaded: ", 0) == 0 || parts[3] == "App setup complete"))
            setup_records.push_back(parts[3]);
    }
    // Checks both the order and that each record appears once; the loaded settings show the
    // default hot key.
    EXPECT_EQ(setup_records, (std::vector<std::string>{"Quillon starting...",
                                                       "Settings loaded: hotkey=Ctrl+Alt+Space",
                                                       "App setup complete"}));
}

TEST(App, ShowsTheMainWindowAndKeepsTheRecordingWindowHidden) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("App setup complete"));

    EXPECT_TRUE(eventually([&] { return visible_window_titled(app, "Quillon"); }));
    // The shot waits for the page's fonts and two painted frames: a busy machine paints late.
    ASSERT_TRUE(app.switch_to_label("main"));
    // WebDriver passes the completion callback as the last argument; two nested animation frames
    // make sure at least one frame has been painted after the fonts are ready.
    ASSERT_TRUE(app.execute_async("const done = arguments[arguments.length - 1];"
                                  "document.fonts.ready.then(() => requestAnimationFrame(() => "
                                  "requestAnimationFrame(() => done(true))));"));
    auto shot = std::filesystem::path(QUILLON_TEST_OUTPUT_DIR) / "app_test-main-window.png";
    ASSERT_TRUE(app.screenshot(shot));
    // More than 1000 bytes shows the shot holds a real image rather than an empty file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);

    // The overlay exists (its page is loaded and answers) but is not on screen.
    ASSERT_TRUE(app.switch_to_label("recording"));
    // The overlay's page is loaded at its own address, yet the document reports itself hidden and
    // no window of that title is mapped.
    EXPECT_EQ(app.execute("return location.href;").value(), "quillon://localhost/recording.html");
    EXPECT_EQ(app.execute("return document.visibilityState;").value(), "hidden");
    EXPECT_FALSE(visible_window_titled(app, "Recording"));
}

// The WebKit web processes the program started.
std::vector<pid_t> web_processes_of(pid_t parent) {
    // Scans every numeric entry of /proc and keeps the direct children of `parent` whose command
    // name starts with the WebKit web process name.
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_bytes(entry.path() / "stat");
        // The command name in stat is in parentheses and may hold spaces or ')', so the fields are
        // read after the last ')'. For example, "812 (WebKitWebProces) S 800 ..." gives state "S"
        // and ppid 800.
        const auto close = stat.rfind(')');
        // A process that ended during the scan leaves an empty stat and is skipped.
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // The command name is cut at 15 characters: "WebKitWebProces".
        if (ppid == parent && read_bytes(entry.path() / "comm").rfind("WebKitWebProc", 0) == 0)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

TEST(App, BothWindowsShareOneWebProcess) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("App setup complete"));
    // Both pages loaded and answering.
    for (const char* label : {"recording", "main"}) {
        ASSERT_TRUE(app.switch_to_label(label)) << label;
        ASSERT_TRUE(app.wait_for_bridge()) << label;
    }
    auto pid = app.app_pid();
    ASSERT_TRUE(pid);
    EXPECT_EQ(web_processes_of(*pid).size(), 1u)
        << "a web process per window costs its whole footprint again";
}

TEST(App, BridgeAnswersCommandsInTheRealPage) {
    REQUIRE_SESSION();
    AppDriver app;
    const auto now = static_cast<long long>(std::time(nullptr));
    // One history entry with id 1, written before the start, so the refused deletion below has an
    // entry it could have removed.
    std::ofstream(app.data_dir() / "history.json")
        << R"({"entries": [{"id": 1, "text": "kept", "durationSecs": 2, "createdAt": )" << now
        << "}]}";
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("App setup complete"));
    ASSERT_TRUE(app.switch_to_label("main"));

    // Command names are case sensitive: the mixed and upper case forms of get_current_state are
    // unknown commands too.
    for (const std::string name : {"no_such_command", "Get_Current_State", "GET_CURRENT_STATE"}) {
        auto answer = app.invoke(name);
        ASSERT_TRUE(answer) << answer.message();
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->value, "Command " + name + " not found");
    }

    const std::string history_before = read_bytes(app.data_dir() / "history.json");
    // The id goes as the string "1" instead of a number; the type check must refuse it before the
    // history is touched, so the file stays byte for byte the same.
    auto refused = app.invoke("delete_history_entry", {{"id", "1"}});
    ASSERT_TRUE(refused) << refused.message();
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->value, "Invalid argument id for command delete_history_entry: expected an "
                              "unsigned 64-bit integer, got a string");
    EXPECT_EQ(read_bytes(app.data_dir() / "history.json"), history_before);

    // A file: address is refused by scheme, before any program is asked to open it.
    auto opened = app.invoke("open_url", {{"url", "file:///etc/passwd"}});
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->ok);
    EXPECT_EQ(opened->value, "Refused to open file:///etc/passwd: only http, https and mailto "
                             "addresses are opened");

    // Asynchronous commands answer from the async runtime, argument errors included.
    auto words = app.invoke("push_vocabulary", {{"words", "not a list"}});
    ASSERT_TRUE(words) << words.message();
    EXPECT_FALSE(words->ok);
    EXPECT_EQ(words->value, "Invalid argument words for command push_vocabulary: expected an "
                            "array of strings, got a string");

    auto state = app.invoke("get_current_state");
    ASSERT_TRUE(state) << state.message();
    // The skip comes after the earlier checks, so their failures are still reported.
    if (not_implemented(*state, "get_current_state"))
        GTEST_SKIP() << "get_current_state waits for the dictation core";
    EXPECT_TRUE(state->ok);
    EXPECT_EQ(state->value, "idle");

    auto status = app.invoke("get_ws_status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ok);
    // The connection state depends on the network of the session, so any of the three known states
    // passes.
    EXPECT_TRUE(status->value == "connecting" || status->value == "connected" ||
                status->value == "failed")
        << status->value;
}

TEST(App, ShellOperationsOfThePageApi) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("App setup complete"));
    ASSERT_TRUE(app.switch_to_label("main"));

    // settle turns each promise into {ok, v}, with undefined made null so every key survives as
    // JSON. The awaits run one after another, so each isEnabled sees the enable or disable before
    // it, and autostart ends disabled.
    auto answers = app.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        const q = window.quillon;
        const settle = (p) => p.then((v) => ({ok: true, v: v === undefined ? null : v}),
                                     (e) => ({ok: false, v: e}));
        (async () => {
          const out = {};
          out.name = await settle(q.app.getName());
          out.version = await settle(q.app.getVersion());
          out.autostartBefore = await settle(q.autostart.isEnabled());
          out.enable = await settle(q.autostart.enable());
          out.autostartAfter = await settle(q.autostart.isEnabled());
          out.disable = await settle(q.autostart.disable());
          out.autostartEnd = await settle(q.autostart.isEnabled());
          out.check = await settle(q.updater.check());
          out.shadow = await settle(q.window.setShadow(false));
          out.frozen = Object.isFrozen(q) && Object.isFrozen(q.window);
          done(out);
        })();
    )js");
    ASSERT_TRUE(answers) << answers.message();
    const auto& a = *answers;
    EXPECT_EQ(a["name"], (nlohmann::json{{"ok", true}, {"v", "Quillon"}}));
    EXPECT_EQ(a["version"], (nlohmann::json{{"ok", true}, {"v", "0.2.9"}}));
    EXPECT_EQ(a["autostartBefore"]["v"], false);
    EXPECT_EQ(a["enable"]["ok"], true);
    EXPECT_EQ(a["autostartAfter"]["v"], true);
    EXPECT_EQ(a["autostartEnd"]["v"], false);
    // No update service is reachable from the test session: the check fails with a text.
    EXPECT_EQ(a["check"]["ok"], false);
    EXPECT_TRUE(a["check"]["v"].is_string() && !a["check"]["v"].get<std::string>().empty())
        << a["check"];
    EXPECT_EQ(a["shadow"]["ok"], true);
    EXPECT_EQ(a["frozen"], true);
    // After the disable, no autostart entry is left in the test's home.
    EXPECT_FALSE(std::filesystem::exists(app.home() / ".config/autostart" /
                                         (std::string(kAppIdentifier) + ".desktop")));
}

TEST(App, PagesKeepTheirLocalStorageAcrossRestarts) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.switch_to_label("main"));
    ASSERT_TRUE(app.execute("localStorage.setItem('quillon-test', 'kept'); return null;"));
    // The web engine writes local storage to disk shortly after a change.
    std::this_thread::sleep_for(3s);
    // The same driver starts again below, with the same data directory, so the stored value must
    // come back from disk.
    app.stop();

    START_APP(app);
    ASSERT_TRUE(app.switch_to_label("main"));
    EXPECT_EQ(app.execute("return localStorage.getItem('quillon-test');").value(), "kept");
    // The web engine's data lives in a webview directory under the program's data directory.
    EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "webview"));
}

TEST(App, PolicyKeepsInlineStylesAndAnimationsButBlocksInlineScripts) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.switch_to_label("main"));
    // Adds a style element, an inline style attribute and an inline script at run time: the first
    // two must apply, and the script must not run.
    auto seen = app.execute(R"js(
        const style = document.createElement('style');
        style.textContent = '@keyframes q-fade { from { opacity: 0 } to { opacity: 1 } }' +
                            '.q-animated { animation: q-fade 1s infinite; }';
        document.head.appendChild(style);
        const box = document.createElement('div');
        box.setAttribute('style', 'width: 123px; height: 7px');
        box.className = 'q-animated';
        document.body.appendChild(box);
        const script = document.createElement('script');
        script.textContent = 'window.__quillonInlineRan = true;';
        document.head.appendChild(script);
        return {width: getComputedStyle(box).width,
                animation: getComputedStyle(box).animationName,
                running: box.getAnimations().length,
                inlineScript: window.__quillonInlineRan === true};
    )js");
    ASSERT_TRUE(seen) << seen.message();
    EXPECT_EQ((*seen)["width"], "123px");
    EXPECT_EQ((*seen)["animation"], "q-fade");
    // One running animation shows the keyframes from the added style element are in force, not
    // just parsed.
    EXPECT_EQ((*seen)["running"], 1);
    EXPECT_EQ((*seen)["inlineScript"], false) << "the page's policy is not in force";
}

TEST(App, NavigationAwayFromOurPagesStaysOut) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.switch_to_label("main"));
    // The navigation is only asked for; the one-second wait gives it time to be refused before the
    // origin is read.
    ASSERT_TRUE(app.execute("location.href = 'https://example.invalid/'; return null;"));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(app.execute("return location.origin;").value(), "quillon://localhost");
    EXPECT_TRUE(app.wait_for_log("Refused to navigate to https://example.invalid/"));
}

TEST(App, TrayActivateShowsTheHiddenMainWindow) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("System tray created"));
    ASSERT_TRUE(app.switch_to_label("main"));
    // The window must first be visible, so that the hide below is what makes it disappear.
    ASSERT_TRUE(eventually([&] { return visible_window_titled(app, "Quillon"); }));

    ASSERT_TRUE(app.execute_async("const done = arguments[arguments.length - 1];"
                                  "window.quillon.window.hide().then(() => done(true));"));
    ASSERT_TRUE(eventually([&] { return !visible_window_titled(app, "Quillon"); }));

    // The tray's D-Bus name, so gdbus can talk to its StatusNotifierItem object directly.
    auto name = app.tray_bus_name();
    ASSERT_TRUE(name) << name.message();
    auto tooltip =
        app.run_on_display("gdbus call --session --dest " + *name +
                           " --object-path /StatusNotifierItem --method "
                           "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "
                           "ToolTip");
    ASSERT_TRUE(tooltip) << tooltip.message();
    EXPECT_NE(tooltip->find("Quillon - AI Dictation"), std::string::npos) << *tooltip;

    // Activate with coordinates 0 0 stands for a left click on the tray icon; it must show the
    // hidden window and log the click.
    auto activated = app.run_on_display("gdbus call --session --dest " + *name +
                                        " --object-path /StatusNotifierItem --method "
                                        "org.kde.StatusNotifierItem.Activate 0 0");
    ASSERT_TRUE(activated) << activated.message();
    EXPECT_TRUE(eventually([&] { return visible_window_titled(app, "Quillon"); }));
    EXPECT_TRUE(app.wait_for_log("Tray icon left-clicked"));
}

TEST(App, TrayExitEndsTheProgramWithStatusZero) {
    REQUIRE_SESSION();
    AppDriver app;
    // Without WebDriver the program's own process ends, so wait_exit sees its real status; stderr
    // is shown because no page can be read.
    START_APP(app, started_directly());
    ASSERT_TRUE(app.wait_for_log("App setup complete")) << app.stderr_text();
    // The tray menu's Exit item must end the program with status 0 and log that it is quitting.
    auto clicked = app.click_tray_item("Exit");
    ASSERT_TRUE(clicked) << clicked.message();
    auto status = app.wait_exit();
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(app.wait_for_log("Quitting app"));
}

// A saved hot key that set_hotkey would refuse (written by hand, or by an older version that
// let Ctrl+V through) is refused at start-up the same way: the program starts with the default
// hot key for this run, says why (in the log and in the main window's toast), and leaves
// settings.json as it is for the user to change.
TEST(App, ASavedHotkeyThatSetHotkeyWouldRefuseGivesWayToTheDefault) {
    REQUIRE_SESSION();
    struct Case {
        const char* saved;
        const char* refusal;
    };
    // One refusal of each kind: a valid combination that is the paste shortcut, and a name that is
    // not a key at all.
    const Case cases[] = {
        {"Ctrl+KeyV", "Ctrl+V is the paste shortcut that Quillon presses to put the text in, so "
                      "it cannot be the hotkey; choose another combination"},
        {"Ctrl+Shift+Foo", "Unknown key: Foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // A new driver for each case, so each case writes its own settings.json before starting.
        AppDriver app;
        // For the first case the file is {"hotkey": "Ctrl+KeyV"}; it is compared byte for byte
        // after the start.
        const std::string file = std::string(R"({"hotkey": ")") + c.saved + R"("})";
        std::ofstream(app.data_dir() / "settings.json") << file;
        START_APP(app); // through WebDriver, to read the page
        ASSERT_TRUE(app.wait_for_log("App setup complete")) << app.log_text() << app.stderr_text();
        const std::string log = app.log_text();
        EXPECT_NE(
            log.find(std::string("The saved hotkey ") + c.saved + " was refused: " + c.refusal),
            std::string::npos)
            << log;
        // The default hot key is registered in place of the refused one.
        EXPECT_NE(log.find("Global hotkey Ctrl+Alt+Space registered"), std::string::npos) << log;
        EXPECT_EQ(read_bytes(app.data_dir() / "settings.json"), file);
        // Reported during set-up, before the page listens: it still comes up as its toast.
        ASSERT_TRUE(app.switch_to_label("main"));
        std::string toasts;
        // The toasts' texts are joined with '|'; an answer that is not a string counts as no
        // toasts, and the last texts seen go into the failure message.
        EXPECT_TRUE(eventually([&] {
            auto text = app.execute("return Array.from(document.querySelectorAll("
                                    "'[data-sonner-toast]'), (t) => t.textContent).join('|');");
            toasts = text && text->is_string() ? text->get<std::string>() : "";
            return toasts.find(c.refusal) != std::string::npos;
        })) << "toasts: "
            << toasts;
    }
}

TEST(App, TriggerHotkeyStartsAndStopsARecordingSeenByBothWindows) {
    REQUIRE_SESSION();
    AppDriver app;
    START_APP(app);
    ASSERT_TRUE(app.wait_for_log("App setup complete"));
    for (const char* label : {"recording", "main"}) {
        ASSERT_TRUE(app.switch_to_label(label));
        // The listeners are registered in both pages before the first trigger, so neither page
        // misses the first state change.
        ASSERT_TRUE(app.execute("window.__seen = []; window.quillon.listen('state_changed', "
                                "(s) => window.__seen.push(s)); return null;"));
    }
    auto first = app.invoke("trigger_hotkey");
    ASSERT_TRUE(first);
    if (not_implemented(*first, "trigger_hotkey"))
        GTEST_SKIP() << "trigger_hotkey waits for the dictation core";
    ASSERT_TRUE(first->ok) << first->value;
    // Read right after the trigger: the state is already recording when the command answers.
    EXPECT_EQ(app.invoke("get_current_state")->value, "recording");
    EXPECT_TRUE(eventually([&] { return visible_window_titled(app, "Recording"); }))
        << "the overlay is shown while recording";
    std::this_thread::sleep_for(500ms); // longer than the shortest recording
    auto second = app.invoke("trigger_hotkey");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->ok) << second->value;
    for (const char* label : {"main", "recording"}) {
        ASSERT_TRUE(app.switch_to_label(label));
        EXPECT_TRUE(eventually([&] {
            auto seen = app.execute("return window.__seen;");
            // Each page must have seen at least two state changes, and the first must be
            // recording.
            return seen && seen->size() >= 2 && (*seen)[0] == "recording";
        })) << label;
    }
}

} // namespace
} // namespace quillon::testing
