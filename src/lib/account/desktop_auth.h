#pragma once

// Sign-in through the web browser: a one-shot loopback listener receives the service's
// redirect with the new token and the user's account fields. Blocking; run it on a worker.

#include "core/app_handle.h"
#include "lib/account/auth_callback.h"
#include "util/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillon::account {

// Set by cancel_desktop_auth, cleared when a sign-in starts; the waiting sign-in watches it.
// Quitting sets it too, for as long as a sign-in runs.
extern std::atomic<bool> AUTH_CANCEL;

// The failure of a sign-in whose wait the program's quitting ended (also logged).
inline constexpr const char* kSignInStoppedByQuit = "Sign-in stopped because Quillon is quitting";

// "http://localhost:{port}/callback".
std::string callback_address(std::uint16_t port);
// Every ":" as "%3A", then every "/" as "%2F"; nothing else changes.
std::string encode_callback(std::string_view callback);
// base_url + "/auth/desktop?redirect=" + the encoded callback of `port`.
std::string sign_in_address(std::string_view base_url, std::uint16_t port);

// The page the browser shows once the callback has been taken, and the whole HTTP reply.
std::string_view success_page();
std::string success_reply();

using UrlOpener = std::function<Result<void>(const std::string& url)>;

struct DesktopAuthOptions {
    std::string base_url;
    UrlOpener open_url;
    // How long the browser has to call back, from the moment it was opened; the request must
    // also have arrived by then.
    std::chrono::milliseconds wait_timeout{120000};
    std::chrono::milliseconds cancel_poll{100};
};

// Gives {"email", "image", "name"} as the browser sent them, after storing the account in
// settings.json.
Result<nlohmann::ordered_json> start_desktop_auth(AppHandle& app,
                                                  const std::filesystem::path& settings_file,
                                                  const DesktopAuthOptions& options);

void cancel_desktop_auth();

} // namespace quillon::account
