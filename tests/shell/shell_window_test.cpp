// The shell with real GTK windows and WebKit views in the desktop session, serving a small
// fixture table: pages on our scheme get the bridge, calls are answered, events reach every
// window with their payloads unchanged, and shell operations follow the permission check.

#include "shell/main_thread.h"
#include "shell/shell_app.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <map>
#include <thread>

namespace quillon::shell {
namespace {

// Page served from the fixture table: it loads probe.js from our scheme, has an inline style
// element with an animation and a style attribute, and runs an inline script that sets inlineRan.
// The probe reads these back to see what the policy let through.
constexpr const char* kPage = R"html(<!doctype html>
<html><head>
<style>#box { animation: fade 1s infinite; } @keyframes fade { from { opacity: 0 } to { opacity: 1 } }</style>
<script src="/probe.js"></script>
</head><body><div id="box" style="width: 42px">box</div><script>window.inlineRan = true;</script></body></html>)html";

// Runs after load in every window. It subscribes to ping and sends each payload back with 'seen',
// then collects its findings and sends them with 'ready'. These are: an unknown command, an echo
// containing a quote, a fetch of a missing file, the permission-checked version call, the box's
// computed width, its animation count and whether the inline script ran.
constexpr const char* kProbe = R"js(
window.addEventListener('load', async () => {
  const q = window.quillon;
  const label = q.window.label;
  q.listen('ping', (payload) => { q.invoke('seen', {label, payload}); });
  const report = {};
  report.notFound = await q.invoke('Nope').then(() => 'resolved', (e) => e);
  report.echo = await q.invoke('echo', {text: 'a"b'}).then((v) => v, (e) => 'rejected: ' + e);
  report.missingStatus = (await fetch('/missing.js')).status;
  report.version = await q.app.getVersion().then((v) => v, (e) => 'refused: ' + e);
  report.boxWidth = getComputedStyle(document.getElementById('box')).width;
  report.animations = document.getElementById('box').getAnimations().length;
  report.inlineScript = window.inlineRan === true;
  await q.invoke('ready', {label, report});
});
)js";

// Quotes, backslashes, a closing script tag, a line separator and characters beyond ASCII.
const nlohmann::json kTranscript =
    "He said \"hi\" \\ C:\\path\\n </script><script>alert(1)</script> 'x' \u2028 \u00fc \U0001F600";

// The event's payload: the transcript, and a key that a page must receive as its own property,
// never as the object's prototype.
const nlohmann::json kPayload = {{"text", kTranscript}, {"__proto__", {{"own", true}}}};

// Filled by the setup hook, the command handler and the emitting thread; read only after
// ShellApp::run returns. reports and seen are keyed by window label.
struct Observed {
    std::map<std::string, nlohmann::json> reports;
    std::map<std::string, nlohmann::json> seen;
    bool emitted = false;
    std::string bad_name_error;
    // Set on the emitting thread: true when invoke_on_main ran its function on the main thread and
    // handed back its result.
    bool invoke_on_main_ran_there = false;
};

TEST(ShellWindows, BridgeEventsAndPermissionsInRealPages) {
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";

    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array. The XDG
    // variables then point the shell's data and cache folders into that folder, which is removed
    // after the run.
    char dir_pattern[] = "/tmp/quillon-shell-XXXXXX";
    std::string root = ::mkdtemp(dir_pattern);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);

    auto assets = std::make_shared<MapAssetSource>();
    assets->add("/index.html", kPage);
    assets->add("/probe.js", kProbe);

    ShellConfig config;
    config.product_name = "Harness";
    config.version = "1.2.3";
    config.identifier = "test.quillon.shell";
    config.content_security_policy = "default-src 'self' quillon:; style-src 'self' "
                                     "'unsafe-inline' quillon:";
    config.assets = assets;
    WindowOptions main;
    main.label = "main";
    main.title = "Harness";
    main.disable_lcd_text = true;
    config.windows.push_back(main);

    const std::vector<std::string> labels = {"main", "recording", "other"};
    Observed observed;

    // Adds a hidden transparent overlay window and a hidden 'other' window, checks that a repeated
    // label and a bad event name are refused, and arms a 60 second timer that ends the run with
    // status 2 if the pages never finish.
    SetupHook setup = [&](ShellApp& app) -> Result<void> {
        WindowOptions overlay;
        overlay.label = "recording";
        overlay.visible = false;
        overlay.transparent = true;
        overlay.focus = false;
        overlay.width = 280;
        overlay.height = 50;
        overlay.resizable = false;
        QTRY(app.create_window(overlay));
        WindowOptions other;
        other.label = "other";
        other.visible = false;
        QTRY(app.create_window(other));
        if (app.create_window(other))
            return fail("a second window with the same label was accepted");
        auto refused = app.emit("bad name", nullptr);
        observed.bad_name_error = refused ? "" : refused.message();
        g_timeout_add_seconds(
            60,
            [](gpointer data) {
                static_cast<ShellApp*>(data)->exit(2);
                return G_SOURCE_REMOVE;
            },
            &app);
        return ok();
    };

    // Returns true for the commands it handles and false otherwise; the page's 'Nope' call falls
    // through to false, which the shell answers as not found.
    CommandHandler commands = [&](ShellApp& app, const std::string& command,
                                  const nlohmann::json& args, CommandResolver resolver) {
        if (command == "echo") {
            resolver.resolve(args.at("text"));
            return true;
        }
        if (command == "ready") {
            observed.reports[args.at("label")] = args.at("report");
            resolver.resolve(nullptr);
            // Waits until all three windows have reported, so that each page has its ping listener
            // in place before the event goes out; emitted keeps the ping to a single emit.
            if (observed.reports.size() == labels.size() && !observed.emitted) {
                observed.emitted = true;
                // From a thread of its own, as the core emits.
                std::thread([&app, &observed] {
                    observed.invoke_on_main_ran_there =
                        invoke_on_main([] { return on_main_thread(); });
                    (void)app.emit("ping", kPayload);
                }).detach();
            }
            return true;
        }
        if (command == "seen") {
            observed.seen[args.at("label")] = args.at("payload");
            resolver.resolve(nullptr);
            // Status 0 only once every window has sent the payload back; otherwise the timer ends
            // the run with 2.
            if (observed.seen.size() == labels.size())
                app.exit(0);
            return true;
        }
        return false;
    };

    int status = ShellApp::run(config, setup, commands);
    std::filesystem::remove_all(root);
    ASSERT_EQ(status, 0) << "timed out; pages that reported: " << observed.reports.size();

    EXPECT_EQ(observed.bad_name_error,
              "Invalid event name `bad name`: only letters, digits, '-', '/', ':' and '_' are "
              "allowed");
    EXPECT_TRUE(observed.invoke_on_main_ran_there);
    // main set disable_lcd_text; the process-wide GTK setting is read after the run to confirm
    // that text is drawn without subpixel antialiasing.
    gchar* rgba = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-xft-rgba", &rgba, nullptr);
    EXPECT_STREQ(rgba, "none") << "text is drawn without subpixel antialiasing";
    g_free(rgba);
    for (const auto& label : labels) {
        SCOPED_TRACE(label);
        const auto& report = observed.reports[label];
        EXPECT_EQ(report["notFound"], "Command Nope not found");
        EXPECT_EQ(report["echo"], "a\"b");
        EXPECT_EQ(report["missingStatus"], 404);
        EXPECT_EQ(report["boxWidth"], "42px");
        EXPECT_EQ(report["animations"], 1);
        // Expected false: the configured policy allows 'self' and quillon: scripts but has no
        // source for inline scripts. Its inline style source still lets the width and the
        // animation through.
        EXPECT_EQ(report["inlineScript"], false) << "the page's policy is not in force";
        // The payload must arrive unchanged in every window, with __proto__ as an ordinary key.
        EXPECT_EQ(observed.seen[label], kPayload);
    }
    EXPECT_EQ(observed.reports["main"]["version"], "1.2.3");
    EXPECT_EQ(observed.reports["recording"]["version"], "1.2.3");
    // The permission check lets main and recording call app:version and refuses the window
    // labelled other, with a message naming both the permission and the window.
    EXPECT_EQ(observed.reports["other"]["version"],
              "refused: app:version not allowed in the window other");
}

// A page that listens only after its load and its own start-up calls, as the main window's
// start-up does: it gets what was sent before, in order, and once (whether the window sends it
// after the load, to the listener, or the bridge keeps it for the listener).
constexpr const char* kLateListenerPage = R"html(<!doctype html>
<html><head><script src="/late.js"></script></head><body></body></html>)html";

// Makes a start-up call first and only then listens. It waits two more echo round trips before
// reporting, which gives held or later events time to reach the listeners.
constexpr const char* kLateListener = R"js(
window.addEventListener('load', async () => {
  const q = window.quillon;
  await q.invoke('echo', {text: 'start-up call'});
  const first = [], other = [];
  q.listen('error', (payload) => first.push(payload));
  q.listen('other', (payload) => other.push(payload));
  await q.invoke('echo', {text: 'one round'});
  await q.invoke('echo', {text: 'two rounds'});
  await q.invoke('report', {first, other});
});
)js";

// Events emitted from the setup hook, while the page is still loading, must reach listeners
// registered after load: in order and once each. A 30 second timer ends the run with 2 if no
// report comes.
TEST(ShellWindows, EventsSentBeforeThePageListensReachItsFirstListener) {
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";

    char dir_pattern[] = "/tmp/quillon-shell-XXXXXX";
    std::string root = ::mkdtemp(dir_pattern);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);

    auto assets = std::make_shared<MapAssetSource>();
    assets->add("/index.html", kLateListenerPage);
    assets->add("/late.js", kLateListener);
    ShellConfig config;
    config.product_name = "Harness";
    config.identifier = "test.quillon.shell";
    config.content_security_policy = "default-src 'self' quillon:";
    config.assets = assets;
    WindowOptions main;
    main.label = "main";
    main.visible = false;
    config.windows.push_back(main);

    nlohmann::json report;
    SetupHook setup = [&](ShellApp& app) -> Result<void> {
        // During set-up, as the program reports a refused hot key: the page is still loading.
        QTRY(app.emit("error", "Refused at start-up"));
        QTRY(app.emit("other", 1));
        QTRY(app.emit("error", "And a second one"));
        g_timeout_add_seconds(
            30,
            [](gpointer data) {
                static_cast<ShellApp*>(data)->exit(2);
                return G_SOURCE_REMOVE;
            },
            &app);
        return ok();
    };
    CommandHandler commands = [&](ShellApp& app, const std::string& command,
                                  const nlohmann::json& args, CommandResolver resolver) {
        if (command == "echo") {
            resolver.resolve(args.at("text"));
            return true;
        }
        if (command == "report") {
            report = args;
            resolver.resolve(nullptr);
            app.exit(0);
            return true;
        }
        return false;
    };

    int status = ShellApp::run(config, setup, commands);
    std::filesystem::remove_all(root);
    ASSERT_EQ(status, 0) << "timed out: the page never reported";
    // Both error events in the order emitted and the single other event; a doubled delivery would
    // lengthen these arrays.
    EXPECT_EQ(report["first"], nlohmann::json({"Refused at start-up", "And a second one"}));
    EXPECT_EQ(report["other"], nlohmann::json({1}));
}

} // namespace
} // namespace quillon::shell
