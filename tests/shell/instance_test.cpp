// One Quillon a user session: a second launch brings the running one's main window back and
// ends at once without touching its files; without a session bus a lock says that one runs;
// and a start that fails says why in a dialog, and ends once the dialog is closed.

#include "fixtures/app_driver.h"
#include "fixtures/second_launch.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

// After GoogleTest: Xlib's macros (None, Bool, Status) clash with names it declares.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Skips, rather than fails, when QUILLON_TEST_SESSION is unset. The do/while(0) lets the macro
// stand as one statement after an if. GTEST_SKIP returns from the test body, so the macro must be
// used there and not in a helper.
#define REQUIRE_SESSION()                                                                          \
    do {                                                                                           \
        if (!std::getenv("QUILLON_TEST_SESSION"))                                                  \
            GTEST_SKIP() << "needs the desktop session (scripts/test-session)";                    \
    } while (0)

// This is a macro and not a function because ASSERT_TRUE returns from the calling test on failure;
// the message carries the program's log to show why the start failed.
#define START_APP(app, ...)                                                                        \
    do {                                                                                           \
        auto started = (app).start(__VA_ARGS__);                                                   \
        ASSERT_TRUE(started) << started.message() << "\n" << (app).log_text();                     \
    } while (0)

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts occurrences that may overlap, because the search resumes one past each match: "aa" in
// "aaa" counts 2.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Polls check every 100 ms until it holds or timeout passes. A check that would first hold after
// the deadline is not tried again, so the result is false.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (check())
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The X server's time now, as a launcher would stamp a startup id with it.
unsigned long server_time(const std::string& display) {
    // Reads the server's clock from an event timestamp: makes a throwaway 1×1 window, writes an
    // empty property on it and takes the time of the resulting PropertyNotify. Gives 0 when the
    // display cannot be opened.
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return 0;
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x, window, PropertyChangeMask);
    Atom atom = XInternAtom(x, "QUILLON_TEST_TIME", False);
    XChangeProperty(x, window, atom, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent event;
    // Blocks until the PropertyNotify for this window arrives. The XSelectInput above has to come
    // before the change, or no event is delivered.
    XWindowEvent(x, window, PropertyChangeMask, &event);
    unsigned long time = event.xproperty.time;
    XDestroyWindow(x, window);
    XCloseDisplay(x);
    return time;
}

// What the accessibility bus reads of the program's windows (the labels a screen reader reads).
std::string a11y_texts(const AppDriver& app, pid_t pid, const std::string& press = "") {
    // Runs the QUILLON_A11Y_TEXTS helper on the program's display. With press, the name is wrapped
    // in single quotes for the shell, so it must contain none. A failed run gives an empty string.
    std::string command = std::string(QUILLON_A11Y_TEXTS) + " " + std::to_string(pid);
    if (!press.empty())
        command += " --press '" + press + "'";
    return app.run_on_display(command).value_or("");
}

// One way of putting the main window away before a second launch; name also names the test case.
struct PutAway {
    const char* name;
    // How the user sent the main window away.
    Result<void> (*apply)(AppDriver& app, unsigned long window);
    // When set, the second launch carries a DESKTOP_STARTUP_ID stamped with the server time, and
    // the test checks that the window receives it.
    bool with_startup_id;
    // Through WebDriver, which can then also call the page; its session ends with the window
    // it started on, so a window that is destroyed is watched from outside only.
    bool webdriver = true;
};

// execute_async passes a completion callback as the last argument. The script calls it only after
// hide() resolves, so this step returns once the window is hidden.
Result<void> hide_from_page(AppDriver& app, unsigned long) {
    QTRY(app.execute_async("const done = arguments[arguments.length - 1];"
                           "window.quillon.window.hide().then(() => done(true));"));
    return ok();
}

Result<void> iconify(AppDriver& app, unsigned long window) {
    // --sync makes xdotool wait until the window is actually minimized.
    QTRY(app.run_on_display("xdotool windowminimize --sync " + std::to_string(window)));
    return ok();
}

// Alt+F4, the window manager's Close: the window goes, the program stays.
Result<void> close_by_window_manager(AppDriver& app, unsigned long window) {
    QTRY(app.run_on_display("xdotool windowactivate --sync " + std::to_string(window) +
                            " key --clearmodifiers alt+F4"));
    return ok();
}

// The page's own close (window:close): the window is destroyed and made anew when shown again.
Result<void> close_from_page(AppDriver& app, unsigned long) {
    QTRY(app.execute("window.quillon.window.close(); return true;"));
    return ok();
}

class SecondLaunch : public ::testing::TestWithParam<PutAway> {};

TEST_P(SecondLaunch, ShowsTheRunningMainWindowAndEndsLeavingItsFilesAlone) {
    REQUIRE_SESSION();
    AppDriver app;
    AppDriverOptions options;
    options.window_manager = "openbox";
    options.webdriver = GetParam().webdriver;
    START_APP(app, options);
    ASSERT_TRUE(app.wait_for_log("App setup complete")) << app.log_text();
    auto pid = app.app_pid();
    ASSERT_TRUE(pid);
    std::string seen;
    // Waits until exactly one window titled Quillon belongs to the process; that window's id is
    // the one each PutAway acts on.
    ASSERT_TRUE(eventually([&] { return windows_of(app, *pid, "Quillon").size() == 1; }));
    const unsigned long main = windows_of(app, *pid, "Quillon").front();

    ASSERT_TRUE(GetParam().apply(app, main));
    // seen holds what the last check observed, and is printed if the wait times out.
    ASSERT_TRUE(eventually([&] { return !main_window_shown_and_focused(app, *pid, seen); }))
        << seen;

    // Records a second start would change: an entry old enough to be pruned at start.
    const fs::path history = app.data_dir() / "history.json";
    const fs::path settings = app.data_dir() / "settings.json";
    std::ofstream(history) << R"({"entries": [{"id": 1, "text": "old", "durationSecs": 1.0, )"
                           << R"("createdAt": 5}]})";
    const std::string history_before = read_file(history);
    // A missing settings.json reads as empty, so whether it exists is recorded separately to catch
    // a second launch that creates it.
    const bool had_settings = fs::exists(settings);
    const std::string settings_before = read_file(settings);

    std::vector<std::string> env;
    std::string startup_id;
    if (GetParam().with_startup_id) {
        // Follows the startup-notification form, in which the id ends with _TIME and the launch's
        // X server timestamp.
        startup_id = "quillon-test-launch_TIME" + std::to_string(server_time(app.display()));
        env.push_back("DESKTOP_STARTUP_ID=" + startup_id);
    }
    Launch again(app, env);
    ASSERT_GT(again.pid(), 0);
    auto status = again.wait(15s);
    ASSERT_TRUE(status) << "the second launch did not end";
    EXPECT_EQ(*status, 0) << again.stderr_text();
    // A second launch that finds the first one running must exit 0 and print nothing.
    EXPECT_EQ(again.stderr_text(), "");

    EXPECT_TRUE(eventually([&] { return main_window_shown_and_focused(app, *pid, seen); })) << seen;
    // _NET_STARTUP_ID on the main window must now carry this launch's id.
    if (!startup_id.empty()) {
        auto ids = windows_of(app, *pid, "Quillon");
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_NE(app.run_on_display("xprop -id " + std::to_string(ids[0]) + " _NET_STARTUP_ID")
                      .value_or("")
                      .find(startup_id),
                  std::string::npos)
            << "the launch's startup id did not reach the window";
    }
    // The page of a window made anew works as before.
    if (GetParam().webdriver && GetParam().apply != close_from_page) {
        // Reattaches to the main window's page and checks that a bridge call still succeeds.
        ASSERT_TRUE(app.switch_to_label("main"));
        ASSERT_TRUE(app.wait_for_bridge());
        auto state = app.invoke("get_current_state");
        ASSERT_TRUE(state) << state.message();
        EXPECT_TRUE(state->ok) << state->value;
    }

    // The second launch must not rewrite history, which would drop the old entry, nor touch
    // settings.
    EXPECT_EQ(read_file(history), history_before);
    EXPECT_EQ(fs::exists(settings), had_settings);
    EXPECT_EQ(read_file(settings), settings_before);
    const std::string log = app.log_text();
    // Each start-up record appears exactly once in the log, so only one start-up ran.
    EXPECT_EQ(count_of(log, "Quillon starting..."), 1u) << log;
    EXPECT_EQ(count_of(log, "Settings loaded"), 1u) << log;
}

// The last argument names each instance after PutAway::name, giving test name suffixes such as
// /Iconified.
INSTANTIATE_TEST_SUITE_P(Cases, SecondLaunch,
                         ::testing::Values(PutAway{"HiddenFromThePage", hide_from_page, false},
                                           PutAway{"Iconified", iconify, false},
                                           PutAway{"IconifiedWithAStartupId", iconify, true},
                                           PutAway{"ClosedByTheWindowManager",
                                                   close_by_window_manager, false},
                                           PutAway{"DestroyedByThePage", close_from_page, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Presses the dialog's Escape, as a user closes it from the keyboard.
Result<void> close_dialog(const AppDriver& app, unsigned long window) {
    // windowfocus --sync waits until the dialog has the keyboard focus before Escape is sent.
    QTRY(
        app.run_on_display("xdotool windowfocus --sync " + std::to_string(window) + " key Escape"));
    return ok();
}

TEST(NoSessionBus, ALockTellsALaterLaunchThatQuillonRuns) {
    REQUIRE_SESSION();
    AppDriver app;
    // XDG_RUNTIME_DIR is pointed at a private directory that only its owner may use (mode 0700);
    // the lock file is looked for there.
    const fs::path runtime = app.home() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    AppDriverOptions options;
    options.webdriver = false;
    options.own_bus = false;
    // The bus address names a socket under HOME that the test never creates, so connecting to it
    // fails.
    options.environment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (app.home() / "no-bus").string(),
                           "XDG_RUNTIME_DIR=" + runtime.string()};
    START_APP(app, options);
    auto first = app.app_pid();
    ASSERT_TRUE(first);
    // The first one runs (its tray needs the bus, so it stops there and says so in a dialog,
    // holding the lock until that is closed).
    ASSERT_TRUE(eventually([&] { return !windows_of(app, *first, "Quillon").empty(); }))
        << app.stderr_text();
    // Without a bus, the running instance is marked by a file in the runtime directory named after
    // kAppIdentifier with a .lock suffix.
    EXPECT_TRUE(fs::exists(runtime / (std::string(kAppIdentifier) + ".lock")));

    Launch again(app);
    ASSERT_GT(again.pid(), 0);
    ASSERT_TRUE(eventually([&] { return !windows_of(app, again.pid(), "Quillon").empty(); }))
        << again.stderr_text();
    // The later launch prints this line, shows a dialog, and exits only after that dialog is
    // closed.
    EXPECT_EQ(again.stderr_text(), "Quillon is already running\n");
    // A wait that gives nothing after 500 ms means the process is still running.
    EXPECT_FALSE(again.wait(500ms)) << "ended before its message was closed";
    ASSERT_TRUE(close_dialog(app, windows_of(app, again.pid(), "Quillon").front()));
    auto status = again.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(count_of(app.log_text(), "Quillon starting..."), 1u) << app.log_text();

    // The first instance fails later, at the tray, and reports this on stderr; exit status 1
    // follows once its own dialog is closed.
    ASSERT_TRUE(eventually([&] {
        return app.stderr_text().find("Quillon could not start: Failed to create tray icon") !=
               std::string::npos;
    })) << app.stderr_text();
    ASSERT_TRUE(eventually([&] { return windows_of(app, *first, "Quillon").size() == 1; }));
    ASSERT_TRUE(close_dialog(app, windows_of(app, *first, "Quillon").front()));
    auto ended = app.wait_exit();
    ASSERT_TRUE(ended) << ended.message();
    EXPECT_EQ(*ended, 1);
}

// Holds a key combination on the display, as another program that took it does.
class KeyGrab {
public:
    // XGrabKey takes the key on the root window with exactly these modifiers. XSync puts the grab
    // in place before the program starts and tries the same combination, which X then refuses. A
    // display that cannot be opened leaves held() false.
    KeyGrab(const std::string& display, KeySym key, unsigned modifiers)
        : m_display(XOpenDisplay(display.c_str())) {
        if (!m_display)
            return;
        KeyCode code = XKeysymToKeycode(m_display, key);
        XGrabKey(m_display, code, modifiers, DefaultRootWindow(m_display), True, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
    }
    // Closing the connection releases the grab.
    ~KeyGrab() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    KeyGrab(const KeyGrab&) = delete;
    KeyGrab& operator=(const KeyGrab&) = delete;
    bool held() const { return m_display != nullptr; }

private:
    Display* m_display;
};

struct FailedStart {
    const char* name;
    const char* saved_hotkey; // nullptr: no settings.json, the default hot key
    KeySym held_key;          // NoSymbol: nothing held
    unsigned held_modifiers;
    // The text expected once in the dialog, once on stderr after the headline, and once in the log
    // after "Start-up failed: ".
    const char* reason;
};

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedStartTest, SaysWhyOnceInADialogAndEndsWithStatusOneOnceItIsClosed) {
    REQUIRE_SESSION();
    const FailedStart& c = GetParam();
    AppDriver app;
    // Writes a settings file that holds only the hotkey field.
    if (c.saved_hotkey)
        std::ofstream(app.data_dir() / "settings.json")
            << "{\n  \"hotkey\": \"" << c.saved_hotkey << "\"\n}";
    // The display is started first so that the grab is in place before the program starts.
    ASSERT_TRUE(app.start_display());
    std::optional<KeyGrab> grab;
    if (c.held_key != NoSymbol) {
        grab.emplace(app.display(), c.held_key, c.held_modifiers);
        ASSERT_TRUE(grab->held());
    }
    AppDriverOptions options;
    options.webdriver = false;
    START_APP(app, options);
    auto pid = app.app_pid();
    ASSERT_TRUE(pid);

    const std::string headline = "Quillon could not start";
    std::string texts;
    // Polls the accessibility texts until the dialog's headline appears; texts keeps the last
    // reading for the failure message.
    ASSERT_TRUE(eventually([&] {
        texts = a11y_texts(app, *pid);
        return texts.find(headline) != std::string::npos;
    })) << texts
        << app.stderr_text();
    EXPECT_NE(texts.find(c.reason), std::string::npos) << texts;

    const std::string stderr_text = app.stderr_text();
    EXPECT_EQ(count_of(stderr_text, headline + ": " + c.reason), 1u) << stderr_text;
    // reason begins with this phrase, so a count of one means the hotkey failure appears only
    // inside the headline line checked above.
    EXPECT_EQ(count_of(stderr_text, "Failed to register hotkey"), 1u) << stderr_text;
    const std::string log = app.log_text();
    EXPECT_EQ(count_of(log, "Start-up failed: " + std::string(c.reason)), 1u) << log;

    // The program must stay alive while the dialog is open.
    EXPECT_FALSE(app.wait_exit(500ms)) << "ended before the dialog was closed";
    // Presses the dialog's Close button through the accessibility bus; the texts it returns are
    // not used.
    a11y_texts(app, *pid, "Close");
    auto status = app.wait_exit();
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 1);
}

// The saved Alt+Digit1 is held here as XK_1 with Mod1Mask, and the message names it Alt+1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStartTest,
    ::testing::Values(
        FailedStart{"DefaultHotKeyHeldByAnotherClient", nullptr, XK_space, ControlMask | Mod1Mask,
                    "Failed to register hotkey: Ctrl+Alt+Space is already in use by another "
                    "program. Quit that program or free the key there, then start Quillon "
                    "again."},
        FailedStart{"SavedHotKeyHeldByAnotherClient", "Alt+Digit1", XK_1, Mod1Mask,
                    "Failed to register hotkey: Alt+1 is already in use by another program. Quit "
                    "that program or free the key there, then start Quillon again."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillon::testing
