// The Settings dialog in the real program, used as a person would: it opens from the sidebar's
// gear and closes by Escape, the backdrop or its close button; its switches and menus change
// settings.json, the XDG autostart entry or the page's language and theme; and its update button
// checks a local update endpoint, refuses what it must and installs and starts a signed newer
// release in place of the program. Screenshots of each look go to the test's output folder.

#include "fixtures/scoped_env.h"
#include "fixtures/update_service/signing_key.h"
#include "fixtures/update_service/update_service.h"
#include "page_test_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char* const kPanelOpen = "document.querySelector('.settings-panel') !== null";
const char* const kUpdateButton = "document.querySelector('.settings-panel .update-button')";

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The dialog's switches are found by their accessible labels, which follow the language.
std::string on_off_switch(const std::string& label) {
    return "Array.from(document.querySelectorAll('.settings-panel .switch'))"
           ".find((g) => g.getAttribute('aria-label') === " +
           json(label).dump() + ")";
}

void open_settings(AppDriver& app) {
    ASSERT_TRUE(run(app, "document.querySelector('.account-gear').click(); return 1;"));
    ASSERT_EQ(wait_for_value(app, kPanelOpen, true), true) << "the dialog did not open";
}

// Waits until the dialog has left the page (it fades out).
void expect_closed(AppDriver& app, const std::string& how) {
    EXPECT_EQ(wait_for_value(app, kPanelOpen, false), false) << how << " left the dialog open";
}

void close_settings(AppDriver& app) {
    ASSERT_TRUE(run(app, "document.querySelector('.settings-close').click(); return 1;"));
    expect_closed(app, "the close button");
}

void choose_language(AppDriver& app, const std::string& menu, const std::string& entry) {
    const bool to_chinese = entry == "中文";
    choose(app, menu, entry, entry, to_chinese ? "界面语言" : "Display Language");
}

// Clicks the Off (false) or On (true) side of a switch.
void click_switch(AppDriver& app, const std::string& label, bool on) {
    auto clicked = run(app,
                       "const s = " + on_off_switch(label) +
                           "; if (!s) return false;"
                           "s.querySelectorAll('.switch-option')[arguments[0] ? 1 : 0].click();"
                           "return true;",
                       json{on});
    ASSERT_TRUE(clicked) << clicked.message();
    ASSERT_EQ(*clicked, true) << "no switch " << label;
}

json switch_state(AppDriver& app, const std::string& label, bool expected) {
    return wait_for_value(app, on_off_switch(label) + "?.dataset.on === 'true'", expected);
}

// Edits settings.json behind the program's back, as another instance or the user would.
void put_setting(AppDriver& app, const std::string& key, const json& value) {
    const auto file = app.data_dir() / "settings.json";
    json settings = read_json(file);
    ASSERT_TRUE(settings.is_object()) << "no settings.json to edit";
    settings[key] = value;
    std::ofstream(file) << settings.dump(2);
}

bool setting_becomes(AppDriver& app, const std::string& key, const json& value) {
    return eventually([&] {
        auto file = read_json(app.data_dir() / "settings.json");
        return file.is_object() && file.contains(key) && file[key] == value;
    });
}

// Gives the main window the keyboard focus, as the window a user works in has. Done before any
// menu opens: a window gaining the focus later may move it out of an open menu, which closes it.
void focus_main_window(AppDriver& app) {
    auto window = main_window(app);
    ASSERT_TRUE(window) << window.message();
    auto focused = app.run_on_display("xdotool windowfocus --sync " + *window);
    ASSERT_TRUE(focused) << focused.message();
}

// A real key press, delivered to the focused window.
Result<void> press_key(AppDriver& app, const std::string& key) {
    QTRY(app.run_on_display("xdotool key " + key));
    return ok();
}

// A click at a point of the page (CSS pixels from the window's top left corner).
Result<void> click_at(AppDriver& app, int x, int y) {
    auto window = QTRY(main_window(app));
    QTRY(app.run_on_display("xdotool mousemove --sync --window " + window + " " +
                            std::to_string(x) + " " + std::to_string(y) + " click 1"));
    return ok();
}

// Remembers each click that reaches the page, so the test knows when one has been handled.
const char* const kCountClicks = R"js(
    window.clicksSeen = 0;
    document.addEventListener('click', () => { window.clicksSeen += 1; }, true);
    return 1;
)js";

// Notes when the dialog's panel leaves the page, which it does once a closing fade has ended.
const char* const kWatchPanel = R"js(
    const panel = document.querySelector('.settings-panel');
    window.panelGone = false;
    new MutationObserver((_, observer) => {
        if (!panel.isConnected) { window.panelGone = true; observer.disconnect(); }
    }).observe(document.body, {childList: true, subtree: true});
    return 1;
)js";

// After an action that must leave the dialog open: gives a closing fade (0.2 s) ample time to
// run its course and reports whether the panel stayed.
bool panel_stays(AppDriver& app) {
    return wait_for_value(app, "window.panelGone", true, 2s) == false;
}

TEST(SettingsDialog, ShowsTheVersionAndClosesByEscapeBackdropAndCloseButton) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    open_settings(app);

    const json rows{"Display Language",  "Theme",
                    "Launch at startup", "Keep history for",
                    "Format & clean up", "Speech Recognition",
                    "Translate",         "Quillon"};
    EXPECT_EQ(wait_for_value(app,
                             "Array.from(document.querySelectorAll('.settings-row'))"
                             ".map((r) => r.querySelector('.settings-row-label').textContent)",
                             rows),
              rows);
    const std::string about = "Array.from(document.querySelectorAll('.settings-row')).at(-1)";
    EXPECT_EQ(wait_for_value(app,
                             about + ".querySelector('.settings-row-desc')?.textContent ?? null",
                             "v0.2.9"),
              "v0.2.9");
    EXPECT_EQ(wait_for_value(app, std::string(kUpdateButton) + ".textContent", "Check for Updates"),
              "Check for Updates");

    // A click on the panel's title reaches the page but leaves the dialog open.
    focus_main_window(app);
    ASSERT_TRUE(app.execute(kCountClicks));
    ASSERT_TRUE(app.execute(kWatchPanel));
    auto title = app.execute("const r = document.querySelector('.settings-title')"
                             ".getBoundingClientRect();"
                             "return [Math.round(r.left + 10), Math.round(r.top + r.height / 2)];");
    ASSERT_TRUE(title) << title.message();
    auto clicked = click_at(app, (*title)[0].get<int>(), (*title)[1].get<int>());
    ASSERT_TRUE(clicked) << clicked.message();
    ASSERT_EQ(wait_for_value(app, "window.clicksSeen", 1), 1) << "the click did not reach the page";
    EXPECT_TRUE(panel_stays(app)) << "a click inside the panel closed the dialog";

    struct Closer {
        const char* how;
        std::function<Result<void>(AppDriver&)> close;
    };
    const std::vector<Closer> closers = {
        {"the Escape key", [](AppDriver& a) { return press_key(a, "Escape"); }},
        // Left of the centred panel, which is at most 672 of the window's 880 pixels wide.
        {"a click on the backdrop", [](AppDriver& a) { return click_at(a, 30, 320); }},
        {"the close button",
         [](AppDriver& a) -> Result<void> {
             QTRY(run(a, "document.querySelector('.settings-close').click(); return 1;"));
             return ok();
         }},
    };
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.how);
        auto closed = closer.close(app);
        ASSERT_TRUE(closed) << closed.message();
        expect_closed(app, closer.how);
        // Closing keeps the dialog's state: it opens again showing the same version.
        open_settings(app);
        EXPECT_EQ(wait_for_value(app,
                                 about + ".querySelector('.settings-row-desc')?.textContent ?? "
                                         "null",
                                 "v0.2.9"),
                  "v0.2.9");
    }
}

TEST(SettingsDialog, LaunchAtLoginSwitchWritesAndRemovesTheAutostartEntry) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    const auto entry =
        app.home() / ".config/autostart" / (std::string(kAppIdentifier) + ".desktop");
    const std::string label = "Launch at startup";
    open_settings(app);
    EXPECT_EQ(switch_state(app, label, false), false) << "no entry, yet the switch shows On";

    click_switch(app, label, true);
    EXPECT_EQ(switch_state(app, label, true), true);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(entry); })) << entry;
    const std::string text = read_bytes(entry);
    EXPECT_NE(text.find("Exec=\"" + app.started_program().string() + "\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=Quillon\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;

    click_switch(app, label, false);
    EXPECT_EQ(switch_state(app, label, false), false);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(entry); })) << read_bytes(entry);

    // Every opening asks again: an entry found there, or one that the user's desktop hid, is
    // shown as it stands; switching On brings a hidden entry back.
    struct Found {
        const char* what;
        const char* text;
        bool shown_on;
    };
    const std::vector<Found> found = {
        {"an entry", "[Desktop Entry]\nType=Application\nName=Quillon\nExec=quillon\n", true},
        {"a hidden entry",
         "[Desktop Entry]\nType=Application\nName=Quillon\nExec=quillon\nHidden=true\n", false},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.what);
        close_settings(app);
        std::ofstream(entry) << f.text;
        open_settings(app);
        EXPECT_EQ(switch_state(app, label, f.shown_on), f.shown_on);
    }
    click_switch(app, label, true);
    EXPECT_EQ(switch_state(app, label, true), true);
    EXPECT_TRUE(eventually([&] { return read_bytes(entry).find("Hidden") == std::string::npos; }))
        << read_bytes(entry);
    EXPECT_NE(read_bytes(entry).find("Exec=\"" + app.started_program().string() + "\"\n"),
              std::string::npos);
    ASSERT_TRUE(app.screenshot(shot("settings-autostart-on")));
}

TEST(SettingsDialog, FormattingAndTranslationChangeTheSettingsFile) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    open_settings(app);

    struct Change {
        const char* what;
        std::function<void()> act;
        const char* key;
        json stored;
    };
    const std::string format = "Format & clean up";
    const std::string translate = "Translate";
    const std::vector<Change> changes = {
        {"formatting on", [&] { click_switch(app, format, true); }, "post_process", true},
        {"to English", [&] { choose(app, translate, "Translate to English"); }, "translate_to",
         "en"},
        {"to Chinese", [&] { choose(app, translate, "Translate to Chinese"); }, "translate_to",
         "zh"},
        {"formatting off", [&] { click_switch(app, format, false); }, "post_process", false},
        {"no translation", [&] { choose(app, translate, "No translation"); }, "translate_to",
         nullptr},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.act();
        EXPECT_TRUE(setting_becomes(app, change.key, change.stored))
            << read_json(app.data_dir() / "settings.json").dump();
    }
    EXPECT_EQ(switch_state(app, format, false), false);

    // The switch and the translation menu send their choice again when it is the one shown:
    // a file changed behind the dialog gets the shown value back.
    click_switch(app, format, true);
    ASSERT_TRUE(setting_becomes(app, "post_process", true));
    choose(app, translate, "Translate to English");
    ASSERT_TRUE(setting_becomes(app, "translate_to", "en"));
    put_setting(app, "post_process", false);
    put_setting(app, "translate_to", "zh");
    click_switch(app, format, true);
    EXPECT_TRUE(setting_becomes(app, "post_process", true));
    choose(app, translate, "Translate to English");
    EXPECT_TRUE(setting_becomes(app, "translate_to", "en"));

    // An engine that is not one of the two options is shown by its id, with no item checked.
    close_settings(app);
    put_setting(app, "stt_engine", "whisper-large");
    open_settings(app);
    focus_main_window(app);
    ASSERT_TRUE(app.execute(kWatchPanel));
    const std::string engine = menu_trigger("Speech Recognition");
    EXPECT_EQ(wait_for_value(app, engine + "?.textContent.trim() ?? null", "whisper-large"),
              "whisper-large");
    ASSERT_TRUE(run(app, "press(" + engine + "); return 1;"));
    EXPECT_EQ(wait_for_value(app, "document.querySelectorAll('[role=menuitem]').length", 2), 2);
    EXPECT_EQ(app.execute("return document.querySelectorAll('[role=menuitem][data-chosen], "
                          "[role=menu] .menu-check').length;")
                  .value(),
              0);
    // Escape closes the open menu only; the dialog stays.
    ASSERT_TRUE(press_key(app, "Escape"));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('[role=menu]') === null", true), true);
    EXPECT_TRUE(panel_stays(app)) << "Escape in a menu closed the whole dialog";
}

// Each look and language, the dialog open with its menus closed.
void settings_shot(AppDriver& app, const std::string& look) {
    ASSERT_EQ(wait_for_value(app, "document.querySelector('[role=menu]') === null", true), true);
    // Text is drawn once the fonts (for Chinese a Noto Sans SC slice) have arrived.
    (void)app.execute_async("const done = arguments[arguments.length - 1];"
                            "document.fonts.ready.then(() => done(1));");
    ASSERT_TRUE(app.screenshot(shot("settings-" + look)));
}

TEST(SettingsDialog, LanguageAndThemeMenusChangeThePageAtOnceAndAreStored) {
    REQUIRE_SESSION();
    AppDriver app;
    start_on_main(app);
    open_settings(app);
    const std::string dark = "document.documentElement.classList.contains('dark')";
    const std::string stored_theme = "localStorage.getItem('theme')";
    const std::string stored_lang = "localStorage.getItem('ui_lang')";
    const std::string title = "document.querySelector('.settings-title').textContent";
    const std::string sections = "Array.from(document.querySelectorAll('.settings-section-title'))"
                                 ".map((e) => e.textContent)";

    choose(app, "Theme", "Light");
    EXPECT_EQ(wait_for_value(app, dark, false), false);
    EXPECT_EQ(wait_for_value(app, stored_theme, "light"), "light");
    settings_shot(app, "light-en");

    choose(app, "Theme", "Dark");
    EXPECT_EQ(wait_for_value(app, dark, true), true);
    EXPECT_EQ(wait_for_value(app, stored_theme, "dark"), "dark");
    settings_shot(app, "dark-en");

    // The dialog's own texts change at once, the menus' labels with them.
    choose_language(app, "Display Language", "中文");
    EXPECT_EQ(wait_for_value(app, stored_lang, "zh"), "zh");
    EXPECT_EQ(wait_for_value(app, title, "设置"), "设置");
    const json zh_sections{"外观", "应用行为", "语音识别", "关于"};
    EXPECT_EQ(wait_for_value(app, sections, zh_sections), zh_sections);
    EXPECT_EQ(wait_for_value(app, menu_trigger("主题") + "?.textContent.trim() ?? null", "深色"),
              "深色");
    EXPECT_EQ(wait_for_value(app, std::string(kUpdateButton) + ".textContent", "检查更新"),
              "检查更新");
    settings_shot(app, "dark-zh");

    choose(app, "主题", "浅色");
    EXPECT_EQ(wait_for_value(app, dark, false), false);
    EXPECT_EQ(wait_for_value(app, stored_theme, "light"), "light");
    settings_shot(app, "light-zh");

    choose_language(app, "界面语言", "English");
    EXPECT_EQ(wait_for_value(app, stored_lang, "en"), "en");
    EXPECT_EQ(wait_for_value(app, title, "Settings"), "Settings");
    EXPECT_EQ(wait_for_value(app,
                             "document.querySelector('.account-gear')"
                             ".getAttribute('aria-label')",
                             "Settings"),
              "Settings")
        << "the page behind the dialog kept the old language";

    // "System" follows the platform's colour scheme.
    choose(app, "Theme", "System");
    EXPECT_EQ(wait_for_value(app, stored_theme, "system"), "system");
    auto system_dark = app.execute("return matchMedia('(prefers-color-scheme: dark)').matches;");
    ASSERT_TRUE(system_dark) << system_dark.message();
    EXPECT_EQ(wait_for_value(app, dark, *system_dark), *system_dark);
}

// An installed update replaces the program's file, so these tests run a copy of the program.
std::filesystem::path install_copy(AppDriver& app) {
    const auto folder = app.home().parent_path() / "install";
    std::filesystem::create_directories(folder);
    const auto copy = folder / "quillon";
    std::filesystem::copy_file(AppDriver::program(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

void point_at(ScopedEnv& env, UpdateService& service, const SigningKey& key) {
    env.set("QUILLON_UPDATE_ENDPOINT", service.endpoint());
    env.set("QUILLON_UPDATE_PUBKEY", key.public_key_base64());
    env.set("QUILLON_CA_FILE", service.ca_file().string());
}

// The "newer release": a script that notes, in the program's HOME, that it was started and with
// which arguments.
const char* const kNewRelease = "#!/bin/sh\necho \"$@\" > \"$HOME/started-as-0.3.0\"\n";

// Marks the toasts already shown, so that the next one can be told apart.
const char* const kMarkToasts =
    "document.querySelectorAll('[data-sonner-toast]').forEach((t) => t.dataset.seen = '1');"
    "return 1;";
const char* const kNewToasts =
    R"js(Array.from(document.querySelectorAll('[data-sonner-toast]:not([data-seen])')).map((t) =>
        [t.dataset.type, (t.querySelector('[data-title]') ?? t).textContent.trim()])
)js";

void click_update(AppDriver& app) {
    ASSERT_EQ(wait_for_value(app, std::string(kUpdateButton) + ".disabled", false), false);
    ASSERT_TRUE(app.execute(kMarkToasts));
    // The About row is at the end of the dialog's scrolling body; the user scrolls down to it.
    ASSERT_TRUE(run(app, "document.querySelector('.settings-body').scrollTop = 1e6;" +
                             std::string(kUpdateButton) + ".click(); return 1;"));
}

TEST(SettingsDialog, CheckForUpdatesSaysUpToDateOrCheckFailedAndInstallsNothingBad) {
    REQUIRE_SESSION();
    UpdateService service;
    const SigningKey key = SigningKey::generate();
    const SigningKey stranger = SigningKey::generate();
    ScopedEnv env;
    point_at(env, service, key);
    AppDriver app;
    const auto program = install_copy(app);
    const std::string original = read_bytes(program);
    AppDriverOptions options;
    options.program = program;
    start_on_main(app, options);
    open_settings(app);

    struct Case {
        const char* what;
        std::function<void()> publish;
        const char* type;
        const char* toast;
    };
    const std::string release = kNewRelease;
    const std::vector<Case> cases = {
        {"the running version", [&] { service.publish("0.2.9", release, key.sign(release)); },
         "success", "Up to date"},
        {"an older release", [&] { service.publish("0.2.1", release, key.sign(release)); },
         "success", "Up to date"},
        {"a newer release signed by another key",
         [&] { service.publish("0.2.10", release, stranger.sign(release)); }, "error",
         "Check failed"},
        {"a newer release whose signature is for another file",
         [&] { service.publish("0.2.11", release, key.sign("something else")); }, "error",
         "Check failed"},
        {"a newer release whose file is gone",
         [&] {
             service.publish("0.2.12", release, key.sign(release));
             service.https().script("GET", "/download/quillon-0.2.12", {404, {}, "gone"});
         },
         "error", "Check failed"},
        {"an endpoint that answers with an error",
         [&] { service.set_manifest(500, "{\"error\":\"down\"}"); }, "error", "Check failed"},
        {"a manifest that is not JSON", [&] { service.set_manifest(200, "<html>"); }, "error",
         "Check failed"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        c.publish();
        click_update(app);
        const json expected = json::array({json::array({c.type, c.toast})});
        EXPECT_EQ(wait_for_value(app, kNewToasts, expected, 20s), expected);
        EXPECT_EQ(wait_for_value(app, std::string(kUpdateButton) + ".disabled", false), false);
        EXPECT_EQ(app.execute(std::string("return ") + kUpdateButton + ".textContent;").value(),
                  "Check for Updates");
        EXPECT_TRUE(read_bytes(program) == original) << "the program file was changed";
        EXPECT_FALSE(std::filesystem::exists(app.home() / "started-as-0.3.0"));
        if (i == 0) {
            ASSERT_TRUE(app.screenshot(shot("settings-up-to-date-light-en")));
        }
    }
    EXPECT_TRUE(app.app_pid().has_value()) << "the program ended without an update";

    // While the endpoint keeps the program waiting, the button reads "Checking…" and cannot be
    // pressed again; when the endpoint goes away the check fails, and so does every later one.
    // The toasts of the cases above have gone before the next pictures are taken.
    EXPECT_EQ(
        wait_for_value(app, "document.querySelectorAll('[data-sonner-toast]').length", 0, 30s), 0);
    choose(app, "Theme", "Dark");
    choose_language(app, "Display Language", "中文");
    service.https().script("GET", "/latest.json", {200, {}, "", true});
    click_update(app);
    EXPECT_EQ(wait_for_value(app, std::string(kUpdateButton) + ".textContent", "检查中…"),
              "检查中…");
    EXPECT_EQ(app.execute(std::string("return ") + kUpdateButton + ".disabled;").value(), true);
    settings_shot(app, "checking-dark-zh");
    choose(app, "主题", "浅色");
    EXPECT_EQ(app.execute(std::string("return ") + kUpdateButton + ".textContent;").value(),
              "检查中…");
    settings_shot(app, "checking-light-zh");
    service.https().stop();
    const json failed = json::array({json::array({"error", "检查失败"})});
    EXPECT_EQ(wait_for_value(app, kNewToasts, failed, 20s), failed);
    EXPECT_EQ(wait_for_value(app, std::string(kUpdateButton) + ".textContent", "检查更新"),
              "检查更新");
    settings_shot(app, "check-failed-light-zh");

    choose(app, "主题", "深色");
    click_update(app);
    EXPECT_EQ(wait_for_value(app, kNewToasts, failed, 20s), failed) << "with no endpoint at all";
    settings_shot(app, "check-failed-dark-zh");
    EXPECT_TRUE(read_bytes(program) == original) << "the program file was changed";
}

TEST(SettingsDialog, ANewerSignedReleaseIsInstalledAndStartedInPlaceOfTheProgram) {
    REQUIRE_SESSION();
    UpdateService service;
    const SigningKey key = SigningKey::generate();
    ScopedEnv env;
    point_at(env, service, key);
    AppDriver app;
    const auto program = install_copy(app);
    AppDriverOptions options;
    options.program = program;
    start_on_main(app, options);
    open_settings(app);
    const std::string release = kNewRelease;
    service.publish("0.3.0", release, key.sign(release));

    // Everything the button reads and every toast, from the click until the page goes away.
    // The first look is taken two frames after the click, unless the restart came first.
    std::optional<json> last_seen;
    if (auto first = app.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        const button = document.querySelector('.settings-panel .update-button');
        window.updateSeen = {texts: [], toasts: 0};
        const note = () => {
            const text = (button.disabled ? 'disabled:' : 'enabled:') + button.textContent;
            if (window.updateSeen.texts.at(-1) !== text) window.updateSeen.texts.push(text);
            window.updateSeen.toasts = document.querySelectorAll('[data-sonner-toast]').length;
        };
        new MutationObserver(note).observe(document.body,
            {subtree: true, childList: true, characterData: true, attributes: true});
        button.click();
        requestAnimationFrame(() => requestAnimationFrame(() => { note(); done(window.updateSeen); }));
    )js");
        first && first->is_object())
        last_seen = *first;
    const auto started = app.home() / "started-as-0.3.0";
    EXPECT_TRUE(eventually(
        [&] {
            if (std::filesystem::exists(started) && !read_bytes(started).empty())
                return true;
            if (auto seen = app.execute("return window.updateSeen;"); seen && seen->is_object())
                last_seen = *seen;
            return false;
        },
        60s))
        << app.log_text();
    // As far as the page could still be seen, the button read "Checking…" from the click on and
    // no toast came.
    if (last_seen) {
        EXPECT_EQ((*last_seen)["texts"], json{"disabled:Checking\u2026"}) << *last_seen;
        EXPECT_EQ((*last_seen)["toasts"], 0) << *last_seen;
    }

    EXPECT_TRUE(read_bytes(program) == release) << "the program file is not the new release";
    EXPECT_NE(std::filesystem::status(program).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    // The new release was started with the program's own arguments.
    EXPECT_NE(read_bytes(started).find("--automation"), std::string::npos) << read_bytes(started);
    EXPECT_TRUE(app.wait_for_log("Update 0.3.0 installed")) << app.log_text();
    EXPECT_TRUE(app.wait_for_log("Restarting " + program.string())) << app.log_text();
    std::vector<std::string> asked;
    for (const auto& request : service.https().requests())
        asked.push_back(request.method + " " + request.target);
    EXPECT_EQ(asked, (std::vector<std::string>{"GET /latest.json", "GET /download/quillon-0.3.0"}));
}

} // namespace
} // namespace quillon::testing
