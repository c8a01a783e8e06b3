#include "lib/account/desktop_auth.h"

#include "config/settings.h"
#include "lib/account/callback_text.h"
#include "lib/account/loopback_listener.h"
#include "log/logging.h"
#include "util/quit_signal.h"

#include <fmt/format.h>

namespace quillon::account {

std::atomic<bool> AUTH_CANCEL{false};

namespace {

constexpr std::size_t kRequestBufferBytes = 8192;

constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillon</title><style>"
    "body{font-family:system-ui;display:flex;align-items:center;justify-content:center;"
    "height:100vh;margin:0;background:#0a0a0a;color:#fff}div{text-align:center}"
    "h2{margin-bottom:8px;font-size:20px;font-weight:600}p{color:#888;margin:0;font-size:14px}"
    "</style></head><body><div><h2>&#10003; Login successful</h2><p>You can close this tab and "
    "return to Quillon.</p></div></body></html>";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Its window is going away with the program: the log is where the user can see why.
Error stopped_by_quit() {
    logging::logger("quillon_lib::account::desktop_auth")
        ->warn("Browser sign-in stopped: Quillon is quitting");
    return fail(kSignInStoppedByQuit);
}

// Waits for `socket` to become readable within the sign-in's deadline; a cancel or the
// deadline ends the sign-in with the texts the pages know.
Result<void> wait_for(const Socket& socket, std::chrono::steady_clock::time_point deadline,
                      const DesktopAuthOptions& options, std::string_view failure_prefix) {
    auto waited = wait_readable(socket, AUTH_CANCEL, deadline, options.cancel_poll);
    switch (waited.outcome) {
    case WaitOutcome::Ready:
        return ok();
    case WaitOutcome::Cancelled:
        return quit::requested() ? stopped_by_quit() : fail("cancelled");
    case WaitOutcome::TimedOut:
        return fail("Login timed out. Please try again.");
    case WaitOutcome::Failed:
        break;
    }
    return fail(std::string(failure_prefix) + waited.error);
}

} // namespace

std::string callback_address(std::uint16_t port) {
    return fmt::format("http://localhost:{}/callback", port);
}

std::string encode_callback(std::string_view callback) {
    return replace_all(replace_all(std::string(callback), ":", "%3A"), "/", "%2F");
}

std::string sign_in_address(std::string_view base_url, std::uint16_t port) {
    return std::string(base_url) +
           "/auth/desktop?redirect=" + encode_callback(callback_address(port));
}

std::string_view success_page() {
    return kSuccessPage;
}

std::string success_reply() {
    return fmt::format("HTTP/1.1 200 OK\r\n"
                       "Content-Type: text/html; charset=utf-8\r\n"
                       "Content-Length: {}\r\n"
                       "Connection: close\r\n"
                       "\r\n{}",
                       kSuccessPage.size(), kSuccessPage);
}

void cancel_desktop_auth() {
    AUTH_CANCEL.store(true, std::memory_order_relaxed);
}

Result<nlohmann::ordered_json> start_desktop_auth(AppHandle& app,
                                                  const std::filesystem::path& settings_file,
                                                  const DesktopAuthOptions& options) {
    AUTH_CANCEL.store(false, std::memory_order_relaxed);
    // Quitting ends the wait for the browser as Cancel does, so that Exit never waits for it
    // (and a sign-in started once quitting has begun opens no browser).
    quit::Watch on_quit([] { cancel_desktop_auth(); });
    if (quit::requested())
        return stopped_by_quit();

    auto listener = QTRY_PREFIX("Failed to start auth server: ", listen_on_loopback());
    auto port = QTRY_PREFIX("Failed to get port: ", local_port(listener));
    std::string address = sign_in_address(options.base_url, port);

    // The pages show the address for copying; a window that misses it still has the browser.
    (void)app.emit("desktop_auth_url", address);
    QTRY_PREFIX("Failed to open browser: ", options.open_url(address));

    auto deadline = std::chrono::steady_clock::now() + options.wait_timeout;
    QTRY(wait_for(listener, deadline, options, "Auth flow error: "));
    auto connection = QTRY_PREFIX("Auth flow error: ", accept_one(listener));

    // A client that connects and sends nothing must not hold the sign-in for ever: the read
    // waits within the same deadline and still honours Cancel.
    QTRY(wait_for(connection, deadline, options, "Failed to read callback: "));
    auto bytes =
        QTRY_PREFIX("Failed to read callback: ", read_once(connection, kRequestBufferBytes));
    auto callback = QTRY(parse_auth_callback(decode_utf8_lossy(bytes)));

    // The browser's page does not depend on whether the answer reached it.
    (void)write_all(connection, success_reply());
    connection = Socket();
    listener = Socket();

    AppSettings settings =
        AppSettings::load_from_file(settings_file).value_or(AppSettings::defaults());
    settings.desktop_token = callback.token;
    settings.user_name = callback.name.empty() ? callback.email : callback.name;
    settings.user_phone = callback.email;
    settings.user_image =
        callback.image.empty() ? std::nullopt : std::optional<std::string>(callback.image);
    QTRY(settings.save_to_file(settings_file));

    nlohmann::ordered_json out;
    out["email"] = callback.email;
    out["image"] = callback.image;
    out["name"] = callback.name;
    return out;
}

} // namespace quillon::account
