// The copy that the Debian package installed, as /usr/bin/quillon, in the desktop session: its
// launch at login names /usr/bin/quillon, the Settings dialog's updater refuses to replace it
// and says where to update it, and its main window's WM_CLASS is the menu entry's. The package is
// installed by the fixture quillon_installed.

#include "fixtures/app_driver.h"
#include "web/page_test_support.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillon::testing {
namespace {

// The program every check below must concern; the autostart entry's Exec line is compared against
// this same path.
const std::filesystem::path kInstalled = "/usr/bin/quillon";

// Reads the whole file; a file that cannot be opened yields an empty string, so the searches that
// use it then fail and print nothing.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InstalledCopy, LaunchesAtLoginFromUsrBinAndLeavesUpdatesToThePackageManager) {
    // The driver needs the display and session bus that only the test-session script provides, so
    // the test is skipped anywhere else.
    if (std::getenv("QUILLON_TEST_SESSION") == nullptr)
        GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
    ASSERT_TRUE(std::filesystem::exists(kInstalled)) << "the package is not installed";
    AppDriver app;
    AppDriverOptions options;
    // Starts the packaged binary instead of a build-tree one, so each check concerns the copy the
    // package manager owns.
    options.program = kInstalled;
    auto started = app.start(options);
    ASSERT_TRUE(started) << started.message();
    // The "main" window label is only switched to once setup has logged completion.
    ASSERT_TRUE(app.wait_for_log("App setup complete"));
    ASSERT_TRUE(app.switch_to_label("main"));

    // execute_async hands its completion callback as the last argument. Each result goes through
    // settle, so a rejection becomes data instead of a script failure, and undefined becomes null
    // so the JSON comparisons work. The three calls run one after another: enable, check, install.
    auto answers = app.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        const q = window.quillon;
        const settle = (p) => p.then((v) => ({ok: true, v: v === undefined ? null : v}),
                                     (e) => ({ok: false, v: e}));
        (async () => {
          const out = {};
          out.enable = await settle(q.autostart.enable());
          out.check = await settle(q.updater.check());
          out.install = await settle(q.updater.downloadAndInstall());
          done(out);
        })();
    )js");
    ASSERT_TRUE(answers) << answers.message();
    const auto& a = *answers;
    EXPECT_EQ(a["enable"]["ok"], true) << a["enable"];
    const auto entry =
        app.home() / ".config/autostart" / (std::string(kAppIdentifier) + ".desktop");
    // The leading and trailing newlines make the quoted path match a whole Exec line, not a prefix
    // or a substring of another key.
    EXPECT_NE(read_text(entry).find("\nExec=\"/usr/bin/quillon\"\n"), std::string::npos)
        << read_text(entry);

    // The shape settle gives a rejection: both updater calls must reject with exactly this
    // message.
    const nlohmann::json managed = {
        {"ok", false},
        {"v", "This copy of Quillon is managed by the system's package manager: update it there"}};
    EXPECT_EQ(a["check"], managed);
    EXPECT_EQ(a["install"], managed);

    // Docks group the window with its launcher by the entry's StartupWMClass.
    const std::string desktop =
        read_text("/usr/share/applications/" + std::string(kAppIdentifier) + ".desktop");
    // The leading newline anchors the key at the start of a line.
    const auto key = desktop.find("\nStartupWMClass=");
    ASSERT_NE(key, std::string::npos) << desktop;
    const auto value_start = key + std::string("\nStartupWMClass=").size();
    // If the value is the last line with no newline, find returns npos and substr simply takes the
    // rest of the text.
    const std::string wm_class =
        desktop.substr(value_start, desktop.find('\n', value_start) - value_start);
    auto pid = app.app_pid();
    ASSERT_TRUE(pid);
    // The name pattern is anchored, so only a window titled exactly Quillon of this process
    // matches; ids come one per line.
    auto window = app.run_on_display("xdotool search --all --pid " + std::to_string(*pid) +
                                     " --name '^Quillon$'");
    ASSERT_TRUE(window && !window->empty()) << (window ? "no main window" : window.message());
    auto classes =
        app.run_on_display("xprop -id " + window->substr(0, window->find('\n')) + " WM_CLASS");
    ASSERT_TRUE(classes) << classes.message();
    // xprop prints WM_CLASS as "instance", "class", so matching after the comma checks the class
    // part.
    EXPECT_NE(classes->find(", \"" + wm_class + "\""), std::string::npos) << *classes;

    // The Settings dialog's update shows it under its failure toast.
    ASSERT_TRUE(run(app, "document.querySelector('.account-gear').click(); return 1;"));
    const std::string button = "document.querySelector('.settings-panel .update-button')";
    // Waits until the button exists and is enabled before clicking it.
    ASSERT_EQ(wait_for_value(app, button + " !== null && !" + button + ".disabled", true), true);
    // Scrolls the settings body to its end first, so the button can be clicked.
    ASSERT_TRUE(run(app, "document.querySelector('.settings-body').scrollTop = 1e6;" + button +
                             ".click(); return 1;"));
    // Gives [type, title, description] for each toast on screen.
    const std::string toast =
        "Array.from(document.querySelectorAll('[data-sonner-toast]')).map((t) => "
        "[t.dataset.type, t.querySelector('[data-title]')?.textContent.trim(), "
        "t.querySelector('[data-description]')?.textContent.trim()])";
    const nlohmann::json shown =
        nlohmann::json::array({nlohmann::json::array({"error", "Check failed", managed["v"]})});
    // Exactly one toast must show, an error whose description is the package-manager message; it
    // may take up to 20 s.
    EXPECT_EQ(wait_for_value(app, toast, shown, std::chrono::seconds(20)), shown);
    app.stop();
}

} // namespace
} // namespace quillon::testing
