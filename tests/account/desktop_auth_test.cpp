/*
 * Drives start_desktop_auth end to end against a FakeAppHandle and a settings file in a fresh
 * folder. The injected open_url plays the browser: it records the sign-in address and reads the
 * callback port from it with redirect_port. It then either visits the callback with curl on
 * another thread, or hands the port to the test, which connects, stays silent, closes or cancels.
 * The tests check the emitted event, the browser's reply, what reaches settings and the keyring,
 * and that the listener is closed once the command returns.
 */
#include "config/fake_credential_store.h"
#include "config/settings.h"
#include "fake_browser.h"
#include "fixtures/fake_app_handle.h"
#include "fixtures/test_ca.h"
#include "lib/account/desktop_auth.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Reads the file as raw text, so a test can compare it byte for byte or search it for a key
// without parsing.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DesktopAuthTest : public ::testing::Test {
protected:
    // settings_path is asked of the fake app, so the command and the test use the same file. The
    // 30 s wait is long enough that only tests which shorten it reach the time-out.
    void SetUp() override {
        dir = make_temp_dir("quillon-desktop-auth");
        app = std::make_shared<FakeAppHandle>(dir);
        settings_file = settings_path(app.get());
        options.base_url = "https://service.test";
        options.wait_timeout = 30s;
    }

    // The browser calls back with `query` on `path` once the address is opened.
    void browser_calls_back(std::string path, std::string query) {
        // The captures are by value because start_desktop_auth calls this later.
        // emitted_before_open records whether the desktop_auth_url event was already sent when the
        // browser is opened. The visit runs asynchronously because the command waits for the
        // callback on the calling thread. Its future is kept so the test can inspect the browser's
        // side afterwards.
        options.open_url = [this, path, query](const std::string& url) -> Result<void> {
            opened = url;
            emitted_before_open = !app->events().empty();
            auto port = redirect_port(url);
            visit_done = std::async(std::launch::async, [port, path, query] {
                return visit("http://localhost:" + std::to_string(port) + path + "?" + query);
            });
            return ok();
        };
    }

    Result<nlohmann::ordered_json> run() {
        return account::start_desktop_auth(*app, settings_file, options);
    }

    std::filesystem::path dir;
    std::shared_ptr<FakeAppHandle> app;
    std::filesystem::path settings_file;
    account::DesktopAuthOptions options;
    std::string opened;
    bool emitted_before_open = false;
    std::future<BrowserVisit> visit_done;
};

// Installs an in-memory credential store as a fixture member, so the token from a sign-in is
// written to keyring and not to the desktop's keyring.
class DesktopAuthWithFakeKeyring : public DesktopAuthTest {
protected:
    std::shared_ptr<FakeCredentialStore> keyring = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed{keyring};
};

TEST_F(DesktopAuthWithFakeKeyring, CallbackStoresTheAccountAndAnswersTheBrowser) {
    AppSettings before;
    before.prompt_words = {"kept"};
    ASSERT_TRUE(before.save_to_file(settings_file));
    browser_calls_back("/callback", "token=T&name=Ann&email=E&image=I");

    auto result = run();
    ASSERT_TRUE(result) << result.message();
    // The answer carries name, email and image but never the token.
    EXPECT_EQ(result->dump(), R"({"email":"E","image":"I","name":"Ann"})");

    auto events = app->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "desktop_auth_url");
    EXPECT_EQ(events[0].payload, opened);
    EXPECT_TRUE(emitted_before_open);
    // The opened address must be exactly what sign_in_address builds from the base URL and the
    // port the listener actually received.
    EXPECT_EQ(opened, account::sign_in_address(options.base_url, redirect_port(opened)));

    auto browser = visit_done.get();
    ASSERT_TRUE(browser.answered);
    EXPECT_EQ(browser.status, 200);
    EXPECT_EQ(browser.body, account::success_page());
    EXPECT_NE(browser.headers.find("Content-Length: 455\r\n"), std::string::npos);
    EXPECT_NE(browser.headers.find("Content-Type: text/html; charset=utf-8\r\n"),
              std::string::npos);

    // The callback's email field is stored as user_phone. The token appears both in settings and
    // in the fake keyring, and the prompt_words saved beforehand survive.
    auto after = *AppSettings::load_from_file(settings_file);
    EXPECT_EQ(after.desktop_token, "T");
    EXPECT_EQ(keyring->secret(), "T");
    EXPECT_EQ(after.user_name, "Ann");
    EXPECT_EQ(after.user_phone, "E");
    EXPECT_EQ(after.user_image, "I");
    EXPECT_EQ(after.prompt_words, std::vector<std::string>{"kept"});

    // The listener is gone with the command.
    EXPECT_EQ(connect_to(redirect_port(opened)), -1);
}

// A missing name falls back to the email in settings, while an explicit empty name stays empty.
// The answer reports only what the callback sent. In both rows the earlier picture is cleared,
// because the callback sent no image.
TEST_F(DesktopAuthWithFakeKeyring, EmptyFieldsFallBackInSettingsButNotInTheAnswer) {
    struct Case {
        const char* query;
        std::optional<std::string> user_name;
        std::string answer;
    };
    const Case cases[] = {
        {"token=T&email=E", "E", R"({"email":"E","image":"","name":""})"},
        {"token=T&name=&email=", "", R"({"email":"","image":"","name":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        AppSettings before;
        before.user_image = "https://old/picture.png";
        ASSERT_TRUE(before.save_to_file(settings_file));
        browser_calls_back("/callback", c.query);
        auto result = run();
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(result->dump(), c.answer);
        auto after = *AppSettings::load_from_file(settings_file);
        EXPECT_EQ(after.user_name, c.user_name);
        EXPECT_EQ(after.user_image, std::nullopt); // the earlier picture is removed
        // Waits for the browser's visit before the next row reassigns visit_done.
        visit_done.get();
    }
}

// An empty token is refused before anything is written. The browser's connection closes with no
// HTTP reply, so curl reports no answer, and the settings file stays byte for byte as saved.
TEST_F(DesktopAuthWithFakeKeyring, RefusedCallbackGetsNoReplyAndChangesNothing) {
    ASSERT_TRUE(AppSettings::defaults().save_to_file(settings_file));
    const std::string original = file_text(settings_file);
    browser_calls_back("/callback", "token=");
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Authentication failed: no token received from server");
    auto browser = visit_done.get();
    EXPECT_FALSE(browser.answered);
    EXPECT_TRUE(browser.body.empty());
    EXPECT_EQ(file_text(settings_file), original);
}

// A cancel made while no sign-in runs must not end the next one. The run succeeds on /done, since
// the callback path is ignored.
TEST_F(DesktopAuthWithFakeKeyring, EarlierCancelIsClearedByTheStart) {
    account::cancel_desktop_auth();
    browser_calls_back("/done", "token=T");
    auto result = run();
    ASSERT_TRUE(result) << result.message();
    visit_done.get();
}

// Opens nothing; hands the callback port to the test.
account::UrlOpener port_to(std::promise<std::uint16_t>& port) {
    // The promise is held by reference and set_value works only once, so each opener built here
    // serves a single run.
    return [&port](const std::string& url) -> Result<void> {
        port.set_value(redirect_port(url));
        return ok();
    };
}

// run executes on another thread so the test can cancel while it waits. Waiting for the port first
// ensures the cancel comes after the listener is up. No settings file exists afterwards because
// nothing was saved.
TEST_F(DesktopAuthTest, CancelEndsTheWaitAndTouchesNothing) {
    std::promise<std::uint16_t> port;
    options.open_url = port_to(port);
    auto pending = std::async(std::launch::async, [this] { return run(); });
    port.get_future().wait();
    account::cancel_desktop_auth();
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(settings_file));
}

// With 300 ms and no browser the command times out. A later connection to its port must be
// refused, which shows the listener closed along with the time-out.
TEST_F(DesktopAuthTest, NoCallbackTimesOutAndTheLateBrowserIsRefused) {
    std::promise<std::uint16_t> port;
    auto known = port.get_future();
    options.open_url = port_to(port);
    options.wait_timeout = 300ms;
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Login timed out. Please try again.");
    EXPECT_EQ(connect_to(known.get()), -1);
}

// A client that connects and says nothing must neither hold the sign-in past its deadline nor
// make Cancel useless.
TEST_F(DesktopAuthTest, SilentClientIsBoundedByTheDeadlineAndByCancel) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "deadline");
        std::promise<std::uint16_t> port;
        auto known = port.get_future();
        options.open_url = port_to(port);
        // In the deadline row, 500 ms must end the run although a connection is held open. In the
        // cancel row, the 30 s wait leaves only the cancel to end it in time.
        options.wait_timeout = cancel ? 30s : 500ms;
        auto pending = std::async(std::launch::async, [this] { return run(); });
        // Connects and sends nothing. The sign-in must not be held by reading from this
        // connection.
        int silent = connect_to(known.get());
        ASSERT_GE(silent, 0);
        if (cancel) {
            std::this_thread::sleep_for(200ms); // let the sign-in take the connection
            account::cancel_desktop_auth();
        }
        auto result = pending.get();
        ::close(silent);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), cancel ? "cancelled" : "Login timed out. Please try again.");
    }
}

// Connecting and closing at once sends zero bytes, which fails with the same message
// parse_auth_callback gives for empty input.
TEST_F(DesktopAuthTest, ConnectionClosedBeforeSendingIsAnEmptyRequest) {
    std::promise<std::uint16_t> port;
    auto known = port.get_future();
    options.open_url = port_to(port);
    auto pending = std::async(std::launch::async, [this] { return run(); });
    ::close(connect_to(known.get()));
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Empty HTTP request");
}

// The failure wraps the opener's message. The address event is emitted before the opener runs, so
// it is recorded even though the sign-in fails.
TEST_F(DesktopAuthTest, BrowserThatCannotBeOpenedEndsTheSignIn) {
    options.open_url = [](const std::string&) -> Result<void> { return fail("no handler"); };
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to open browser: no handler");
    EXPECT_EQ(app->event_names(), std::vector<std::string>{"desktop_auth_url"});
}

// The opener's own message in the result shows that the run got past the failed emit and on to
// opening the browser.
TEST_F(DesktopAuthTest, FailedEmitDoesNotStopTheSignIn) {
    app->set_fail_emit(true);
    options.open_url = [](const std::string&) -> Result<void> { return fail("stop here"); };
    EXPECT_EQ(run().message(), "Failed to open browser: stop here");
}

// The token goes to the desktop's keyring, never into settings.json.
TEST_F(DesktopAuthTest, SignInKeepsTheTokenInTheKeyring) {
    if (!std::getenv("QUILLON_TEST_SESSION"))
        GTEST_SKIP() << "needs the desktop session (scripts/test-session)";
    // The system keyring is made current for this test, so the token below is written to the real
    // desktop keyring.
    auto keyring = make_system_credential_store();
    FakeCredentialStore::Installed system_store{nullptr};
    credential_store::set_current(keyring);
    browser_calls_back("/callback", "token=keyring-token-1&name=Ann&email=ann%40example.org");
    auto result = run();
    ASSERT_TRUE(result) << result.message();
    visit_done.get();
    auto secret = keyring->read();
    ASSERT_TRUE(secret) << secret.message();
    EXPECT_EQ(*secret, "keyring-token-1");
    const std::string text = file_text(settings_file);
    EXPECT_EQ(text.find("keyring-token-1"), std::string::npos);
    // With the system keyring, the file holds desktop_token as null while the callback's email is
    // still written as user_phone.
    EXPECT_NE(text.find("\"desktop_token\": null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"user_phone\": \"ann@example.org\""), std::string::npos) << text;
    // Deletes the secret this test wrote to the desktop keyring.
    ASSERT_TRUE(keyring->remove());
}

} // namespace
} // namespace quillon::testing
