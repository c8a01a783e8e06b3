// The sign-in dialog and the account menu in the real program, against a local account service:
// a browser sign-in played to the end, the dialog's copy, cancel and error paths, the account
// menu and sign-out, with screenshots of each look in the test's output folder.
//
// The program keeps its token in the session's one keyring entry, so this program runs alone
// and leaves the keyring signed out.

#include "account/fake_browser.h"
#include "fixtures/account_service/https_service.h"
#include "page_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kToken = "tok-7f3a9c-signin";
const char* kNoTokenError = "Authentication failed: no token received from server";

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's default browser for http and https addresses, installed in its HOME: it opens
// nothing and writes down every address it was given, one a line.
class RecordingBrowser {
public:
    explicit RecordingBrowser(const std::filesystem::path& home)
        : m_log(home / "opened-urls.txt") {
        const auto script = home / "recording-browser";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_log.string() << "'\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const auto applications = home / ".local/share/applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / "recording-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
        std::ofstream(home / ".config/mimeapps.list")
            << "[Default Applications]\n"
               "x-scheme-handler/http=recording-browser.desktop\n"
               "x-scheme-handler/https=recording-browser.desktop\n";
    }

    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path m_log;
};

// What a browser does with the sign-in address: it loads the service's page, which sends it on
// to the program's callback, and shows the callback's answer.
BrowserVisit browse(const std::string& url, const std::filesystem::path& ca_file) {
    return visit(url, {ca_file.string(), true, 30});
}

// Whether a socket listens on this loopback port, seen from the kernel's table, so that looking
// does not connect to it.
bool listening(std::uint16_t port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

// A text as a query value.
std::string form_escape(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

// An 8 by 8 green picture.
const std::string kPicture =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAIAQMAAAD+"
    "wSzIAAAAA1BMVEUvnkQKGB4aAAAAC0lEQVQI12NgQAUAABAAAaHFIcEAAAAASUVORK5CYII=";

// The token in the program's keyring, or nothing.
std::optional<std::string> stored_token(const AppDriver& app) {
    auto found = app.run_on_display("secret-tool lookup application quillon entry desktop_token");
    if (!found || found->empty())
        return std::nullopt;
    return *found;
}

struct Look {
    const char* theme;
    const char* lang;
    std::string name() const { return std::string(theme) + "-" + lang; }
};
const Look kLooks[] = {{"light", "en"}, {"dark", "en"}, {"light", "zh"}, {"dark", "zh"}};

// The texts of the account area and the dialog in each language.
struct Texts {
    std::string sign_in, opening, copied, sign_out, settings, cancel;
};
Texts texts_of(const std::string& lang) {
    if (lang == "zh")
        return {"登录", "正在打开浏览器\u2026", "已复制", "退出登录", "设置", "取消"};
    return {"Sign in", "Opening browser\u2026", "Copied", "Sign out", "Settings", "Cancel"};
}

// Switches the page's theme and language as the Settings dialog stores them, and waits until
// the reloaded page wears them.
void wear(AppDriver& app, const Look& look) {
    ASSERT_TRUE(run(app,
                    "localStorage.setItem('theme', arguments[0]);"
                    "localStorage.setItem('ui_lang', arguments[1]); location.reload(); return 1;",
                    json{look.theme, look.lang}));
    ASSERT_TRUE(app.wait_for_bridge());
    const bool dark = std::string(look.theme) == "dark";
    ASSERT_EQ(wait_for_value(app, "document.documentElement.classList.contains('dark')", dark),
              dark);
    const std::string home = std::string(look.lang) == "zh" ? "主页" : "Home";
    ASSERT_EQ(
        wait_for_value(app, "byText('.nav-item', arguments[0]) !== undefined", true, json{home}),
        true)
        << look.name();
    // Chinese texts wait for their font, so that the screenshot shows them.
    ASSERT_TRUE(app.execute_async("const done = arguments[arguments.length - 1];"
                                  "document.fonts.ready.then(() => done(1));"));
}

// Waits until the element has finished entering (full opacity) and nothing else animates.
void wait_settled(AppDriver& app, const std::string& selector) {
    EXPECT_EQ(wait_for_value(app,
                             "(() => { const e = document.querySelector(arguments[0]);"
                             "return !!e && getComputedStyle(e).opacity === '1' &&"
                             "document.getAnimations().every((a) => a.playState !== 'running' ||"
                             "a.effect?.getTiming().iterations === Infinity); })()",
                             true, json{selector}),
              true)
        << selector << " did not settle";
}

const char* kDialogOpen = "document.querySelector('.sign-in-panel') !== null";
const char* kDialogUrl = "document.querySelector('.sign-in-url')?.textContent ?? null";
const char* kDialogStatus = "document.querySelector('.sign-in-status')?.textContent ?? null";

class AccountPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("QUILLON_TEST_SESSION") == nullptr)
            GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
        service.start();
        service.script("GET", "/api/user/me",
                       {200,
                        {{"Content-Type", "application/json"}},
                        R"({"user":{"name":"Ann Marie Lee","email":"ann@example.test"}})"});
        service.script("GET", "/api/vocabulary",
                       {200,
                        {{"Content-Type", "application/json"}},
                        R"({"words":["Quillon","WebSocket","Ann Marie"]})"});
        service.script("PUT", "/api/vocabulary", {200, {}, "{}"});
        setenv("QUILLON_SERVICE_HOST", ("127.0.0.1:" + std::to_string(service.port())).c_str(), 1);
        setenv("QUILLON_CA_FILE", service.ca_file().c_str(), 1);
    }

    void TearDown() override {
        app.stop();
        unsetenv("QUILLON_SERVICE_HOST");
        unsetenv("QUILLON_CA_FILE");
    }

    std::filesystem::path settings_file() const { return app.data_dir() / "settings.json"; }

    // Presses the sign-in button and waits for the dialog to show the address that the program
    // gave the browser; returns that address.
    std::string open_dialog() {
        const auto before = browser.opened().size();
        auto pressed = run(app, "const b = document.querySelector('.account-sign-in');"
                                "if (!b) return false; b.click(); return true;");
        EXPECT_TRUE(pressed && *pressed == true) << "no sign-in button";
        EXPECT_EQ(wait_for_value(app, kDialogOpen, true), true);
        EXPECT_TRUE(eventually([&] { return browser.opened().size() > before; }, 20s))
            << "the browser was not opened: " << app.log_text();
        if (browser.opened().size() <= before)
            return {};
        const std::string url = browser.opened().back();
        EXPECT_EQ(wait_for_value(app, kDialogUrl, url), url) << "the dialog shows another address";
        return url;
    }

    // The service's sign-in page: it sends the browser on to the callback with these fields.
    void service_redirects(const std::string& url, const std::string& query) {
        const auto port = redirect_port(url);
        service.script(
            "GET", "/auth/desktop",
            {302,
             {{"Location", "http://localhost:" + std::to_string(port) + "/callback?" + query}},
             ""});
    }

    void press_cancel() {
        ASSERT_TRUE(run(app, "document.querySelector('.sign-in-cancel').click(); return 1;"));
        EXPECT_EQ(wait_for_value(app, kDialogOpen, false), false) << "Cancel left the dialog open";
    }

    // A whole browser sign-in through the dialog; returns the sign-in address.
    std::string sign_in(const std::string& image = "") {
        const std::string url = open_dialog();
        if (url.empty())
            return url;
        service_redirects(url, "token=" + kToken + "&name=Ann+Lee&email=ann%40example.test&image=" +
                                   form_escape(image));
        auto visit = browse(url, service.ca_file());
        EXPECT_TRUE(visit.answered) << visit.headers;
        EXPECT_EQ(visit.status, 200);
        EXPECT_NE(visit.body.find("Login successful"), std::string::npos) << visit.body;
        EXPECT_EQ(wait_for_value(app, kDialogOpen, false), false) << "the dialog stayed open";
        return url;
    }

    std::vector<HttpsService::Request> requests_for(const std::string& method,
                                                    const std::string& path) const {
        std::vector<HttpsService::Request> found;
        for (const auto& r : service.requests())
            if (r.method == method && r.target.substr(0, r.target.find('?')) == path)
                found.push_back(r);
        return found;
    }

    HttpsService service;
    AppDriver app;
    RecordingBrowser browser{app.home()};
};

TEST_F(AccountPages, BrowserSignInShowsTheAccountAndFetchesItsWords) {
    start_on_main(app);
    // Signing in while the Vocabulary page is shown reloads its list with the account's words.
    go_to(app, "Vocabulary");
    ASSERT_EQ(wait_for_value(app, "document.querySelector('.vocab-input-card') !== null", true),
              true);
    EXPECT_EQ(app.execute("return document.querySelectorAll('.vocab-row').length;").value(), 0);

    const std::string url = sign_in();
    ASSERT_FALSE(url.empty());
    const auto port = std::to_string(redirect_port(url));
    EXPECT_EQ(url, service.base_url() + "/auth/desktop?redirect=http%3A%2F%2Flocalhost%3A" + port +
                       "%2Fcallback");
    ASSERT_EQ(requests_for("GET", "/auth/desktop").size(), 1u);
    EXPECT_EQ(browser.opened().size(), 1u);

    // The account area: the service's record replaces the callback's name once it answers.
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.account-name')?.textContent ?? null",
                             "Ann Marie Lee"),
              "Ann Marie Lee");
    EXPECT_EQ(app.execute("return document.querySelector('.account-button .avatar-initials')"
                          "?.textContent ?? null;")
                  .value(),
              "AM");

    const json words{"Quillon", "WebSocket", "Ann Marie"};
    EXPECT_EQ(wait_for_value(app,
                             "Array.from(document.querySelectorAll('.vocab-row span'))"
                             ".map((e) => e.textContent)",
                             words),
              words);

    // The account lands in settings.json, the token in the keyring only.
    json settings;
    EXPECT_TRUE(eventually([&] {
        settings = read_json(settings_file());
        return settings.is_object() && settings.value("prompt_words", json()) == words;
    })) << settings.dump();
    EXPECT_EQ(settings["user_name"], "Ann Lee");
    EXPECT_EQ(settings["user_phone"], "ann@example.test");
    EXPECT_EQ(settings["user_image"], nullptr);
    EXPECT_EQ(settings["desktop_token"], nullptr);
    EXPECT_EQ(file_text(settings_file()).find(kToken), std::string::npos);
    EXPECT_EQ(stored_token(app), kToken);
    EXPECT_EQ(app.log_text().find(kToken), std::string::npos) << "the log shows the token";

    // The service was asked with the new token.
    for (const char* path : {"/api/user/me", "/api/vocabulary"}) {
        auto seen = requests_for("GET", path);
        ASSERT_FALSE(seen.empty()) << path << " was not asked";
        EXPECT_EQ(seen.back().header("Authorization"), "Bearer " + kToken) << path;
    }
    ASSERT_TRUE(app.screenshot(shot("vocabulary-signed-in-light-en")));
}

TEST_F(AccountPages, AccountWithAPictureShowsItInsteadOfTheInitials) {
    service.script(
        "GET", "/api/user/me",
        {200,
         {{"Content-Type", "application/json"}},
         json{{"user",
               {{"name", "Ann Marie Lee"}, {"email", "ann@example.test"}, {"image", kPicture}}}}
             .dump()});
    start_on_main(app);
    ASSERT_FALSE(sign_in(kPicture).empty());
    const char* kAvatars = R"js(
        return Array.from(document.querySelectorAll(arguments[0])).map((e) => {
            const r = e.getBoundingClientRect();
            return {tag: e.tagName, loaded: e.tagName === 'IMG' && e.complete && e.naturalWidth === 8,
                    width: r.width, height: r.height, fit: getComputedStyle(e).objectFit};
        });
    )js";
    const json button{
        {{"tag", "IMG"}, {"loaded", true}, {"width", 28}, {"height", 28}, {"fit", "cover"}}};
    EXPECT_EQ(wait_for_value(app, "(() => {" + std::string(kAvatars) + "})()", button,
                             json{".account-button .avatar"}),
              button);
    EXPECT_TRUE(read_json(settings_file())["user_image"] == kPicture);

    ASSERT_TRUE(run(app, "press(document.querySelector('.account-button')); return 1;"));
    json header = button;
    header[0]["width"] = 32;
    header[0]["height"] = 32;
    EXPECT_EQ(wait_for_value(app, "(() => {" + std::string(kAvatars) + "})()", header,
                             json{".account-menu .avatar"}),
              header);
    wait_settled(app, ".account-menu");
    ASSERT_TRUE(app.screenshot(shot("account-picture-light-en")));
}

TEST_F(AccountPages, AccountMenuOpensSettingsAndSignsOut) {
    start_on_main(app);
    ASSERT_FALSE(sign_in().empty());
    ASSERT_EQ(wait_for_value(app, "document.querySelector('.account-name')?.textContent ?? null",
                             "Ann Marie Lee"),
              "Ann Marie Lee");

    const char* kOpenMenu = "press(document.querySelector('.account-button')); return 1;";
    const char* kMenuOpen = "document.querySelector('.account-menu') !== null";
    for (const auto& look : kLooks) {
        SCOPED_TRACE(look.name());
        wear(app, look);
        // After a reload the account comes from settings.json and then from the service.
        ASSERT_EQ(wait_for_value(app,
                                 "document.querySelector('.account-name')?.textContent ?? null",
                                 "Ann Marie Lee"),
                  "Ann Marie Lee");
        wait_settled(app, ".account-button");
        ASSERT_TRUE(app.screenshot(shot("account-button-" + look.name())));

        ASSERT_TRUE(run(app, kOpenMenu));
        ASSERT_EQ(wait_for_value(app, kMenuOpen, true), true);
        wait_settled(app, ".account-menu");
        auto menu = app.execute(R"js(
            const m = document.querySelector('.account-menu');
            return {name: m.querySelector('.account-menu-name').textContent,
                    phone: m.querySelector('.account-menu-phone').textContent,
                    initials: m.querySelector('.avatar-initials')?.textContent ?? null,
                    items: Array.from(m.querySelectorAll('[role=menuitem]'))
                               .map((e) => e.textContent.trim())};
        )js");
        ASSERT_TRUE(menu) << menu.message();
        const auto texts = texts_of(look.lang);
        EXPECT_EQ((*menu)["name"], "Ann Marie Lee");
        EXPECT_EQ((*menu)["phone"], "ann@example.test");
        EXPECT_EQ((*menu)["initials"], "AM");
        EXPECT_EQ((*menu)["items"], (json{texts.settings, texts.sign_out}));
        ASSERT_TRUE(app.screenshot(shot("account-menu-" + look.name())));

        // Settings opens the Settings dialog; Escape closes it again.
        ASSERT_TRUE(run(app,
                        "byText('.account-menu [role=menuitem]', arguments[0]).click();"
                        "return 1;",
                        json{texts.settings}));
        EXPECT_EQ(wait_for_value(app, "document.querySelector('.settings-panel') !== null", true),
                  true);
        EXPECT_EQ(wait_for_value(app, kMenuOpen, false), false);
        ASSERT_TRUE(run(app, "document.dispatchEvent(new KeyboardEvent('keydown',"
                             "{key: 'Escape', bubbles: true})); return 1;"));
        EXPECT_EQ(wait_for_value(app, "document.querySelector('.settings-panel') === null", true),
                  true);
    }

    // Sign out: the signed-out row at once, and the stored account is gone.
    ASSERT_TRUE(run(app, kOpenMenu));
    ASSERT_EQ(wait_for_value(app, kMenuOpen, true), true);
    ASSERT_TRUE(run(app, "byText('.account-menu [role=menuitem]', arguments[0]).click(); return 1;",
                    json{texts_of(kLooks[std::size(kLooks) - 1].lang).sign_out}));
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.account-sign-in') !== null", true),
              true);
    EXPECT_EQ(app.execute("return document.querySelector('.account-button') === null;").value(),
              true);
    json settings;
    EXPECT_TRUE(eventually([&] {
        settings = read_json(settings_file());
        return settings.is_object() && settings["user_name"].is_null();
    })) << settings.dump();
    EXPECT_EQ(settings["user_phone"], nullptr);
    EXPECT_EQ(settings["desktop_token"], nullptr);
    EXPECT_TRUE(eventually([&] { return !stored_token(app); })) << "the keyring keeps the token";

    // Signed out for good: a fresh page shows the signed-out row too.
    ASSERT_TRUE(app.execute("location.reload(); return 1;"));
    ASSERT_TRUE(app.wait_for_bridge());
    EXPECT_EQ(wait_for_value(app, "document.querySelector('.account-sign-in') !== null", true),
              true);
}

TEST_F(AccountPages, DialogWaitsShowsTheAddressAndTheErrorOfACallbackWithoutToken) {
    start_on_main(app);
    for (const auto& look : kLooks) {
        SCOPED_TRACE(look.name());
        const auto texts = texts_of(look.lang);
        wear(app, look);
        ASSERT_EQ(wait_for_value(app,
                                 "document.querySelector('.account-sign-in')?.textContent ?? null",
                                 texts.sign_in),
                  texts.sign_in);
        wait_settled(app, ".account-sign-in");
        ASSERT_TRUE(app.screenshot(shot("signed-out-" + look.name())));

        const std::string url = open_dialog();
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(wait_for_value(app, kDialogStatus, texts.opening), texts.opening);
        EXPECT_EQ(
            app.execute("return document.querySelector('.sign-in-title').textContent;").value(),
            texts.sign_in);
        EXPECT_EQ(app.execute("return !!document.querySelector('.sign-in-spinner');").value(),
                  true);
        wait_settled(app, ".sign-in-panel");
        ASSERT_TRUE(app.screenshot(shot("sign-in-waiting-" + look.name())));

        // The service's page sends the browser back without a token: no answer for the
        // browser, and the dialog shows the program's error unchanged in either language.
        service_redirects(url, "name=Ann&email=ann%40example.test");
        auto visit = browse(url, service.ca_file());
        EXPECT_FALSE(visit.answered) << "the callback without token was answered";
        EXPECT_EQ(wait_for_value(app, kDialogStatus, kNoTokenError), kNoTokenError);
        EXPECT_EQ(app.execute("return {alert: !!document.querySelector('.sign-in-error-icon'),"
                              "spinner: !!document.querySelector('.sign-in-spinner')};")
                      .value(),
                  (json{{"alert", true}, {"spinner", false}}));
        EXPECT_EQ(
            app.execute("return document.querySelector('.sign-in-cancel').textContent;").value(),
            texts.cancel);
        wait_settled(app, ".sign-in-error-icon");
        ASSERT_TRUE(app.screenshot(shot("sign-in-error-" + look.name())));

        // The error stays until Cancel.
        press_cancel();
    }
    auto settings = read_json(settings_file());
    EXPECT_TRUE(settings.is_null() || settings["user_name"].is_null()) << settings.dump();
    EXPECT_FALSE(stored_token(app));
}

// The main window on the screen: its top-left corner in screen coordinates.
Result<std::pair<int, int>> window_origin(AppDriver& app) {
    auto ids = QTRY(app.run_on_display("xdotool search --onlyvisible --name '^Quillon$'"));
    std::istringstream lines(ids);
    std::string id;
    lines >> id;
    if (id.empty())
        return fail("no visible Quillon window");
    auto shell = QTRY(app.run_on_display("xdotool getwindowgeometry --shell " + id));
    int x = 0, y = 0;
    std::istringstream entries(shell);
    for (std::string entry; std::getline(entries, entry);) {
        if (entry.rfind("X=", 0) == 0)
            x = std::stoi(entry.substr(2));
        if (entry.rfind("Y=", 0) == 0)
            y = std::stoi(entry.substr(2));
    }
    return std::pair{x, y};
}

TEST_F(AccountPages, CopyingTheAddressAndCancellingTheWait) {
    start_on_main(app);
    // Something of the user's in settings.json, so that "untouched" has something to keep.
    auto kept = app.invoke("set_prompt_words", json{{"words", json::array({"kept"})}});
    ASSERT_TRUE(kept && kept->ok) << (kept ? kept->value.dump() : kept.message());
    const std::string before = file_text(settings_file());
    ASSERT_NE(before.find("kept"), std::string::npos) << before;
    const std::string url = open_dialog();
    ASSERT_FALSE(url.empty());
    wait_settled(app, ".sign-in-panel");

    // Real pointer clicks, as the clipboard takes text only from a user's gesture.
    auto origin = window_origin(app);
    ASSERT_TRUE(origin) << origin.message();
    auto click_at = [&](int page_x, int page_y) {
        return app.run_on_display("xdotool mousemove --sync " +
                                  std::to_string(origin->first + page_x) + " " +
                                  std::to_string(origin->second + page_y) + " click 1");
    };

    // Neither the backdrop nor Escape ends the wait: only Cancel does.
    ASSERT_TRUE(click_at(40, 400));
    ASSERT_TRUE(run(app, "document.dispatchEvent(new KeyboardEvent('keydown',"
                         "{key: 'Escape', bubbles: true})); return 1;"));
    EXPECT_EQ(wait_for_value(app, kDialogOpen, false, 2s), true)
        << "the dialog closed without Cancel";

    auto centre = app.execute("const r = document.querySelector('.sign-in-url')"
                              ".getBoundingClientRect();"
                              "return [Math.round(r.x + r.width / 2), Math.round(r.y + 12)];");
    ASSERT_TRUE(centre) << centre.message();
    ASSERT_TRUE(click_at((*centre)[0].get<int>(), (*centre)[1].get<int>()));
    EXPECT_EQ(wait_for_value(app,
                             "Array.from(document.querySelectorAll('[data-sonner-toast]'))"
                             ".some((t) => t.textContent.includes(arguments[0]))",
                             true, json{texts_of("en").copied}),
              true)
        << "no Copied toast";
    std::string clipboard;
    EXPECT_TRUE(eventually([&] {
        auto out = app.run_on_display("xclip -selection clipboard -o");
        clipboard = out ? *out : out.message();
        return clipboard == url;
    })) << clipboard;
    ASSERT_TRUE(app.screenshot(shot("sign-in-copied-light-en")));

    // Cancel: the dialog closes at once; the native wait ends and its listener with it, so a
    // browser that calls back late finds nobody, and nothing was stored.
    const auto port = redirect_port(url);
    ASSERT_TRUE(listening(port)) << "the sign-in does not listen on " << port;
    press_cancel();
    EXPECT_TRUE(eventually([&] { return !listening(port); }, 10s))
        << "the sign-in still listens after Cancel";
    service_redirects(url, "token=" + kToken + "&name=Late");
    EXPECT_FALSE(browse(url, service.ca_file()).answered);
    EXPECT_EQ(file_text(settings_file()), before);
    EXPECT_FALSE(stored_token(app));
    EXPECT_EQ(app.execute("return document.querySelector('.account-sign-in') !== null;").value(),
              true);

    // A new sign-in after the cancelled one waits again and can still be cancelled.
    ASSERT_FALSE(open_dialog().empty());
    EXPECT_EQ(wait_for_value(app, kDialogStatus, texts_of("en").opening), texts_of("en").opening);
    press_cancel();
}

} // namespace
} // namespace quillon::testing
