#pragma once

// The service's REST interface: sign-in by a one-time code, the user's account summary and the
// account's copy of the vocabulary. Each call is one blocking HTTPS exchange with a client of
// its own; run it on a blocking worker.

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillon::account {

struct RestOptions {
    std::string base_url; // "https://" + the service host, no trailing slash
    std::optional<std::filesystem::path> ca_file;
    std::chrono::milliseconds login_timeout{15000};   // request_otp, verify_otp
    std::chrono::milliseconds account_timeout{10000}; // the other three

    // The service host and CA file of the environment (the WebSocket's settings).
    static Result<RestOptions> from_environment();
};

struct UserInfo {
    std::string name;
    std::string email;
    std::optional<std::string> image;
};

// {"name":…,"email":…,"image":… or null}, keys in that order.
nlohmann::ordered_json to_json(const UserInfo& info);

// Compact JSON with the keys in alphabetical order.
std::string request_body(const nlohmann::json& object);

// Whether a header value may be taken as a token: visible ASCII and tabs only.
bool is_token_text(std::string_view value);

Result<void> request_otp(const RestOptions& options, const std::string& phone);
// Stores the new token and the user's name and phone; gives {"name", "phone"}.
Result<nlohmann::ordered_json> verify_otp(const RestOptions& options,
                                          const std::filesystem::path& settings_file,
                                          const std::string& phone, const std::string& code);
Result<UserInfo> get_user_info(const RestOptions& options,
                               const std::filesystem::path& settings_file);
Result<std::vector<std::string>> fetch_vocabulary(const RestOptions& options,
                                                  const std::filesystem::path& settings_file);
// Sends the words and waits for the exchange; its outcome is not reported.
Result<void> push_vocabulary(const RestOptions& options, const std::filesystem::path& settings_file,
                             const std::vector<std::string>& words);

} // namespace quillon::account
