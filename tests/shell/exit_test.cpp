// The tray's Exit ends the real program at once, whatever it is waiting for on the outside
// world: a browser sign-in waiting for its callback, a REST call or an update check to a
// service that accepts and never answers, an update download that never arrives.

#include "fixtures/account_service/https_service.h"
#include "fixtures/app_driver.h"
#include "fixtures/scoped_env.h"
#include "fixtures/update_service/signing_key.h"
#include "fixtures/update_service/update_service.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each wait ends within 1 s of Exit; the rest is the windows' own teardown and slack for a
// loaded machine. A program that waited for the world would live on for the wait's whole
// time-out (10 s to 120 s).
constexpr auto kExitBound = 2s;

// Gone, or a zombie that only waits to be reaped by the driver that started it.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    auto deadline = Clock::now() + timeout;
    do {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return condition();
}

// Whether the service received a request for `target` after its first `skipped` requests.
bool received(const HttpsService& service, const std::string& target, std::size_t skipped) {
    auto requests = service.requests();
    for (std::size_t i = skipped; i < requests.size(); ++i)
        if (requests[i].target == target)
            return true;
    return false;
}

// A default browser for the program's own HOME that opens nothing: the sign-in then waits for a
// callback that never comes, as when the user walks away from the browser.
void install_idle_browser(const std::filesystem::path& home) {
    auto applications = home / ".local/share/applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "quillon-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=true %u\n"
           "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(home / ".config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=quillon-test-browser.desktop\n"
           "x-scheme-handler/https=quillon-test-browser.desktop\n";
}

class Exit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TEST_SESSION"))
            GTEST_SKIP() << "needs the desktop session: ./scripts/test-session <this test>";
        // The account service and the update endpoint in one, every path silent unless a case
        // scripts it.
        environment.set("QUILLON_SERVICE_HOST",
                        "127.0.0.1:" + std::to_string(service.https().port()));
        environment.set("QUILLON_CA_FILE", service.ca_file().string());
        environment.set("QUILLON_UPDATE_ENDPOINT", service.endpoint());
        environment.set("QUILLON_UPDATE_PUBKEY", key.public_key_base64());
        install_idle_browser(app.home());
    }

    void silence(const std::string& method, const std::string& path) {
        HttpsService::Reply never;
        never.never = true;
        service.https().script(method, path, never);
    }

    // Starts the program, lets `begin` set its wait going from the main page until `waiting`
    // holds, chooses Exit in the tray and gives how long the program took to end.
    std::chrono::milliseconds exit_while(const std::string& begin,
                                         const std::function<bool()>& waiting) {
        auto started = app.start();
        EXPECT_TRUE(started) << started.message();
        EXPECT_TRUE(app.wait_for_log("System tray created"));
        EXPECT_TRUE(app.switch_to_label("main"));
        EXPECT_TRUE(app.wait_for_bridge());
        auto pid = app.app_pid();
        EXPECT_TRUE(pid);
        if (!started || !pid)
            return std::chrono::milliseconds::max();
        auto begun = app.execute(begin + " return null;");
        EXPECT_TRUE(begun) << begun.message();
        EXPECT_TRUE(eventually(waiting)) << "the wait did not begin";
        // Still waiting, not ended by an error of its own.
        std::this_thread::sleep_for(300ms);
        auto settled = app.execute("return window.__settled === undefined ? null : "
                                   "window.__settled;");
        EXPECT_TRUE(settled && settled->is_null()) << (settled ? settled->dump() : "");

        auto clicked = app.click_tray_item("Exit");
        EXPECT_TRUE(clicked) << clicked.message();
        const auto chosen = Clock::now();
        eventually([&] { return ended(*pid); }, 150s);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - chosen);
    }

    UpdateService service;
    SigningKey key = SigningKey::generate();
    ScopedEnv environment;
    AppDriver app;
};

// The page's call, with its outcome kept where the test can see it.
std::string invoke_in_page(const std::string& command) {
    return "window.quillon.invoke('" + command +
           "').then((v) => { window.__settled = {ok: v}; }, (e) => { window.__settled = "
           "{error: e}; });";
}

TEST_F(Exit, EndsTheProgramAtOnceWhileItWaitsOnTheOutsideWorld) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string begin;
        std::function<bool()> waiting;
        std::string logged; // the record that says what was cut
    };
    const std::string base = service.https().base_url();
    // Requests of earlier cases (and of the pages' own start-up) do not count.
    std::size_t before = 0;
    const Case cases[] = {
        {"browser sign-in waiting for its callback", [] {},
         "window.quillon.listen('desktop_auth_url', (u) => { window.__url = u; });" +
             invoke_in_page("start_desktop_auth"),
         [&] {
             auto url = app.execute("return window.__url || null;");
             return url && url->is_string();
         },
         "Browser sign-in stopped: Quillon is quitting"},
        {"REST call to a silent service",
         [&] { silence("POST", "/api/auth/phone-number/send-otp"); },
         "window.quillon.invoke('request_otp', {phone: '+15550100'}).then((v) => { "
         "window.__settled = {ok: v}; }, (e) => { window.__settled = {error: e}; });",
         [&] { return received(service.https(), "/api/auth/phone-number/send-otp", before); },
         "POST " + base + "/api/auth/phone-number/send-otp stopped: Quillon is quitting"},
        {"update check from a silent endpoint", [&] { silence("GET", "/latest.json"); },
         invoke_in_page("check_for_updates"),
         [&] { return received(service.https(), "/latest.json", before); },
         "GET " + base + "/latest.json stopped: Quillon is quitting"},
        {"update download that never arrives",
         [&] {
             service.publish("0.2.10", "release", key.sign("release"));
             silence("GET", "/download/quillon-0.2.10");
         },
         "window.quillon.updater.downloadAndInstall(() => {}).then((v) => { window.__settled = "
         "{ok: true}; }, (e) => { window.__settled = {error: e}; });",
         [&] { return received(service.https(), "/download/quillon-0.2.10", before); },
         "GET " + base + "/download/quillon-0.2.10 stopped: Quillon is quitting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.set_manifest(404, "none");
        c.arrange();
        before = service.https().requests().size();
        auto took = exit_while(c.begin, c.waiting);
        EXPECT_LT(took, kExitBound) << "the program took " << took.count() << " ms to end";
        EXPECT_TRUE(app.wait_for_log("Quitting app", 1s));
        EXPECT_TRUE(app.wait_for_log(c.logged, 1s)) << app.log_text();
        app.stop();
    }
}

} // namespace
} // namespace quillon::testing
