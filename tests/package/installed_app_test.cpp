// The installed package as a user meets it: Quillon started from its menu entry's Exec line
// under a window manager shows its main window and its tray item; started again from the menu
// while its window is iconified, and again once the window manager has closed the window, it
// comes back each time and the second launch ends with 0; Exit in the tray ends it with 0.
// The package is installed with apt by the test fixture quillon_installed (tests/package), and
// removed after.

#include "fixtures/app_driver.h"
#include "fixtures/second_launch.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout = 30s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (check())
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The Exec line's command of the installed desktop entry (no field codes are expected).
std::string exec_of(const fs::path& entry) {
    std::ifstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    return {};
}

// Started from the menu a second time: it must hand over and end with 0 at once, and the
// running one's main window must be back in front.
void launch_from_the_menu_again(AppDriver& app, pid_t pid, const std::string& exec) {
    Launch again(app, {}, exec);
    ASSERT_GT(again.pid(), 0);
    auto status = again.wait(15s);
    ASSERT_TRUE(status) << "the second launch did not end";
    EXPECT_EQ(*status, 0) << again.stderr_text();
    std::string seen;
    EXPECT_TRUE(eventually([&] { return main_window_shown_and_focused(app, pid, seen); })) << seen;
}

TEST(InstalledApp, StartsFromItsMenuEntryComesBackWhenStartedAgainAndExitsFromTheTray) {
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session (scripts/test-session)";
    const fs::path entry =
        fs::path("/usr/share/applications") / (std::string(kAppIdentifier) + ".desktop");
    ASSERT_TRUE(fs::exists(entry)) << "the package is not installed";
    const std::string exec = exec_of(entry);
    ASSERT_EQ(exec, "quillon");
    auto found = run_command("command -v " + exec);
    ASSERT_TRUE(found) << found.message();
    EXPECT_EQ(*found, "/usr/bin/quillon\n");

    AppDriver app;
    AppDriverOptions options;
    options.webdriver = false;
    options.window_manager = "openbox";
    options.program = exec;
    auto started = app.start(options);
    ASSERT_TRUE(started) << started.message();
    auto pid = app.app_pid();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(app.wait_for_log("App setup complete", 60s)) << app.log_text() << app.stderr_text();

    // Its main window and its tray item.
    std::string seen;
    ASSERT_TRUE(eventually([&] { return main_window_shown_and_focused(app, *pid, seen); })) << seen;
    auto tray = app.tray_bus_name();
    ASSERT_TRUE(tray) << tray.message();
    auto item = app.run_on_display("gdbus call --session --dest " + *tray +
                                   " --object-path /StatusNotifierItem --method "
                                   "org.freedesktop.DBus.Properties.Get "
                                   "org.kde.StatusNotifierItem Id");
    ASSERT_TRUE(item) << item.message();

    // Iconified, then started again from the menu.
    auto main = windows_of(app, *pid, "Quillon");
    ASSERT_EQ(main.size(), 1u);
    ASSERT_TRUE(app.run_on_display("xdotool windowminimize --sync " + std::to_string(main[0])));
    ASSERT_TRUE(eventually([&] { return windows_of(app, *pid, "Quillon").empty(); }));
    launch_from_the_menu_again(app, *pid, exec);

    // Closed by the window manager (Alt+F4), then started again from the menu.
    main = windows_of(app, *pid, "Quillon");
    ASSERT_EQ(main.size(), 1u);
    ASSERT_TRUE(app.run_on_display("xdotool windowactivate --sync " + std::to_string(main[0]) +
                                   " key --clearmodifiers alt+F4"));
    ASSERT_TRUE(eventually([&] { return windows_of(app, *pid, "Quillon").empty(); }));
    launch_from_the_menu_again(app, *pid, exec);

    // Exit in the tray ends it.
    ASSERT_TRUE(app.click_tray_item("Exit"));
    auto status = app.wait_exit();
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(*status, 0) << app.stderr_text();
}

} // namespace
} // namespace quillon::testing
