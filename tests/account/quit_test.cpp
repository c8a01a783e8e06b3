// Quitting ends every wait on the outside world at once: requests to a service that accepts and
// never answers, the update check and download, and a browser sign-in waiting for its callback.
// The quit signal is raised once per process, so this program raises it in one test only, with
// every wait running at the same time.

#include "config/fake_credential_store.h"
#include "config/settings.h"
#include "fixtures/account_service/https_service.h"
#include "fixtures/fake_app_handle.h"
#include "fixtures/test_ca.h"
#include "fixtures/update_service/signing_key.h"
#include "lib/account/desktop_auth.h"
#include "lib/account/rest_client.h"
#include "lib/update/release_updater.h"
#include "log/logging.h"
#include "util/quit_signal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait must end within 1 s of the quit; the rest is slack for a loaded machine (and the
// sanitizers). Without the quit each would last 10 s or more.
constexpr auto kBound = 1s + 500ms;

struct Wait {
    const char* name;
    std::function<bool()> waiting;        // the wait has begun
    std::function<std::string()> run;     // runs to the end; gives its failure text
    std::string expected;                 // that text once quitting cut it
    std::vector<std::string> log_records; // what the log says about it
};

std::string outcome_of(const Result<void>& r) {
    return r ? "succeeded" : r.message();
}

bool received(const HttpsService& service, const std::string& method, const std::string& target) {
    for (const auto& request : service.requests())
        if (request.method == method && request.target == target)
            return true;
    return false;
}

TEST(Quit, EndsEveryWaitOnTheOutsideWorldAtOnce) {
    auto log = logging::start_capture();
    struct StopCapture {
        std::shared_ptr<logging::CaptureSink> sink;
        ~StopCapture() { logging::stop_capture(sink); }
    } stop_capture{log};
    HttpsService service;
    service.start();
    HttpsService::Reply silent;
    silent.never = true;
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/api/auth/phone-number/send-otp"},
             {"GET", "/api/user/me"},
             {"GET", "/latest.json"},
             {"GET", "/download/quillon-0.2.10"}})
        service.script(method, path, silent);

    auto dir = make_temp_dir("quillon-quit-test");
    auto keyring = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed{keyring};
    const auto settings_file = dir / "settings.json";
    AppSettings signed_in;
    signed_in.desktop_token.emplace("token");
    ASSERT_TRUE(signed_in.save_to_file(settings_file));

    // The default time-outs of the REST calls (15 s and 10 s); the others shortened so that a
    // failing run ends soon, still far beyond the bound.
    account::RestOptions rest;
    rest.base_url = service.base_url();
    rest.ca_file = service.ca_file();

    update::UpdaterConfig config;
    config.endpoint = service.base_url() + "/latest.json";
    config.pubkey = SigningKey::generate().public_key_base64();
    config.ca_file = service.ca_file();
    config.program = dir / "quillon";
    config.current_version = *app_config::SemanticVersion::parse("0.2.9");
    config.manifest_timeout = 10s;
    config.download_timeout = 10s;
    auto updater = update::ReleaseUpdater::create(config);
    ASSERT_TRUE(updater) << updater.message();
    update::Release release;
    release.version = *app_config::SemanticVersion::parse("0.2.10");
    release.url = service.base_url() + "/download/quillon-0.2.10";
    release.signature = "unused";

    auto app = std::make_shared<FakeAppHandle>(dir);
    std::atomic<bool> browser_opened{false};
    account::DesktopAuthOptions sign_in;
    sign_in.base_url = service.base_url();
    sign_in.wait_timeout = 10s;
    // The browser opens and the user never finishes the sign-in.
    sign_in.open_url = [&](const std::string&) -> Result<void> {
        browser_opened = true;
        return ok();
    };

    const std::string cut = "the request was stopped because Quillon is quitting";
    const std::string stopped = "Network error: " + cut;
    const std::string base = service.base_url();
    std::vector<Wait> waits = {
        {"request_otp",
         [&] { return received(service, "POST", "/api/auth/phone-number/send-otp"); },
         [&] { return outcome_of(account::request_otp(rest, "+15550100")); },
         stopped,
         {"POST " + base + "/api/auth/phone-number/send-otp stopped: Quillon is quitting"}},
        {"get_user_info",
         [&] { return received(service, "GET", "/api/user/me"); },
         [&] {
             auto info = account::get_user_info(rest, settings_file);
             return info ? std::string("succeeded") : info.message();
         },
         stopped,
         {"GET " + base + "/api/user/me stopped: Quillon is quitting"}},
        {"update check",
         [&] { return received(service, "GET", "/latest.json"); },
         [&] {
             auto checked = update::check_for_updates(updater);
             return checked ? *checked : checked.message();
         },
         "Update check failed: cannot reach the update endpoint: " + cut,
         {"GET " + base + "/latest.json stopped: Quillon is quitting",
          "Update check failed: cannot reach the update endpoint: " + cut}},
        {"update download",
         [&] { return received(service, "GET", "/download/quillon-0.2.10"); },
         [&] { return outcome_of(updater->download_and_install(release, nullptr)); },
         "Failed to download the update: cannot reach the download address: " + cut,
         {"GET " + base + "/download/quillon-0.2.10 stopped: Quillon is quitting"}},
        {"browser sign-in",
         [&] { return browser_opened.load(); },
         [&] {
             auto signed_in = account::start_desktop_auth(*app, settings_file, sign_in);
             return signed_in ? std::string("succeeded") : signed_in.message();
         },
         "Sign-in stopped because Quillon is quitting",
         {"Browser sign-in stopped: Quillon is quitting"}},
    };

    std::vector<std::string> outcomes(waits.size());
    std::vector<Clock::time_point> ended(waits.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < waits.size(); ++i)
        threads.emplace_back([&, i] {
            outcomes[i] = waits[i].run();
            ended[i] = Clock::now();
        });
    for (const auto& wait : waits) {
        auto deadline = Clock::now() + 5s;
        while (!wait.waiting() && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(wait.waiting()) << wait.name << " did not begin to wait";
    }

    const auto quit_at = Clock::now();
    quit::request();
    for (auto& thread : threads)
        thread.join();

    for (std::size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(waits[i].name);
        EXPECT_LT(ended[i] - quit_at, kBound)
            << "ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(ended[i] - quit_at).count()
            << " ms after the quit";
        EXPECT_EQ(outcomes[i], waits[i].expected);
        for (const auto& record : waits[i].log_records)
            EXPECT_TRUE(log->contains(record)) << record;
    }
    // Nothing was installed, and the sign-in stored nothing.
    EXPECT_FALSE(std::filesystem::exists(config.program));
    auto kept = AppSettings::load_from_file(settings_file);
    ASSERT_TRUE(kept) << kept.message();
    EXPECT_EQ(kept->desktop_token, std::optional<std::string>("token"));

    // A sign-in started once quitting has begun opens no browser.
    browser_opened = false;
    auto late = account::start_desktop_auth(*app, settings_file, sign_in);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.message(), "Sign-in stopped because Quillon is quitting");
    EXPECT_FALSE(browser_opened.load());
}

} // namespace
} // namespace quillon::testing
