/*
 * Carries out the account calls over HTTPS. Each public function builds a request from RestOptions
 * with make_request, adds a bearer token read from the settings file where the call needs sign-in,
 * sends it through send, and reads the reply with json_body or error_text and string_at.
 * verify_otp writes the token, name and phone into the settings file. get_user_info,
 * fetch_vocabulary and push_vocabulary read the token from that file first, so until one is stored
 * they fail, return the stored words or send nothing. fetch_vocabulary keeps the fetched words
 * through settings::update.
 */
#include "lib/account/rest_client.h"

#include "config/settings.h"
#include "lib/account/http_client.h"
#include "net/service_config.h"

namespace quillon::account {
namespace {

AppSettings load_or_defaults(const std::filesystem::path& path) {
    // An unreadable file is no failure here: the commands go on with the defaults.
    return AppSettings::load_from_file(path).value_or(AppSettings::defaults());
}

// base_url has no trailing slash and every path here starts with '/', so plain concatenation gives
// base_url + "/api/vocabulary". No headers are set here: callers add the bearer token and the JSON
// body.
http::Request make_request(const RestOptions& options, std::string method, std::string path,
                           std::chrono::milliseconds timeout) {
    http::Request request;
    request.method = std::move(method);
    request.url = options.base_url + path;
    request.timeout = timeout;
    request.ca_file = options.ca_file;
    return request;
}

void add_bearer(http::Request& request, const std::string& token) {
    request.headers.emplace_back("Authorization", "Bearer " + token);
}

Result<http::Reply> send(const http::Request& request) {
    auto reply = http::perform(request);
    // A reply that failed because the HTTP client could not be created passes through with its own
    // message; every other transport failure gets the "Network error: " prefix. A non-success HTTP
    // status is no failure here, and callers check reply.success() themselves.
    if (!reply && reply.message() != http::kClientUnavailable)
        return fail("Network error: " + reply.message());
    return reply;
}

// The body of a successful reply as JSON; a body that could not be read or parsed fails with
// the description of that failure.
Result<nlohmann::json> json_body(const http::Reply& reply) {
    // A failed read takes precedence: its own text is returned rather than a parse error about the
    // partial body.
    if (reply.body_error)
        return fail(*reply.body_error);
    try {
        // parse throws on malformed text, an empty body included, and the exception becomes a
        // failure.
        return nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("error decoding response body: ") + e.what());
    }
}

// The text of an error reply; a body that could not be read counts as empty.
std::string error_text(const http::Reply& reply) {
    return reply.body_error ? std::string() : reply.body;
}

// Gives nothing unless `object` is an object holding `key` with a string value; a number or null
// under the key also gives nothing, so callers can fall back with value_or.
std::optional<std::string> string_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Returns a static null value when `body` is not an object or has no "user" member, so callers may
// pass the result straight to string_at, which gives nothing for it. A present member is returned
// whatever its type.
const nlohmann::json& user_of(const nlohmann::json& body) {
    static const nlohmann::json none;
    if (!body.is_object())
        return none;
    auto it = body.find("user");
    return it == body.end() ? none : *it;
}

// With exceptions off, invalid text gives a discarded value, which is not an object, so string_at
// on it gives nothing.
nlohmann::json parse_or_discard(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

} // namespace

// QTRY returns the service configuration's failure at once; the timeouts keep their defaults from
// RestOptions.
Result<RestOptions> RestOptions::from_environment() {
    auto config = QTRY(net::ServiceConfig::from_environment());
    RestOptions options;
    options.base_url = config.base_url();
    options.ca_file = config.ca_file;
    return options;
}

nlohmann::ordered_json to_json(const UserInfo& info) {
    nlohmann::ordered_json out;
    out["name"] = info.name;
    out["email"] = info.email;
    // A missing image becomes JSON null rather than an absent key, so all three keys are always
    // written.
    out["image"] = info.image ? nlohmann::ordered_json(*info.image) : nullptr;
    return out;
}

std::string request_body(const nlohmann::json& object) {
    // nlohmann::json keeps object keys sorted; dump() without indent is compact.
    return object.dump();
}

bool is_token_text(std::string_view value) {
    // Bytes are read unsigned, so UTF-8 bytes above 0x7E are refused: "abc\tdef" passes, while a
    // value holding a newline (0x0A) or 0x7F fails. An empty value passes.
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

Result<void> request_otp(const RestOptions& options, const std::string& phone) {
    auto request =
        make_request(options, "POST", "/api/auth/phone-number/send-otp", options.login_timeout);
    request.json_body = request_body({{"phoneNumber", phone}});
    auto reply = QTRY(send(request));
    if (reply.success())
        return ok();
    // The body's "message" string is preferred; otherwise the raw error text is the failure, which
    // is empty when the body could not be read.
    std::string text = error_text(reply);
    if (auto message = string_at(parse_or_discard(text), "message"))
        return fail(*message);
    return fail(text);
}

Result<nlohmann::ordered_json> verify_otp(const RestOptions& options,
                                          const std::filesystem::path& settings_file,
                                          const std::string& phone, const std::string& code) {
    auto request =
        make_request(options, "POST", "/api/auth/phone-number/verify", options.login_timeout);
    request.json_body = request_body({{"code", code}, {"phoneNumber", phone}});
    auto reply = QTRY(send(request));
    // The wording falls back from "message" to "error" to the fixed "Invalid code", so this
    // failure always carries some text.
    if (!reply.success()) {
        auto body = parse_or_discard(error_text(reply));
        if (auto message = string_at(body, "message"))
            return fail(*message);
        if (auto error = string_at(body, "error"))
            return fail(*error);
        return fail("Invalid code");
    }

    // A missing token, or one dropped for control or non-ASCII bytes, is stored as absent below,
    // which leaves the token-based calls signed out.
    std::optional<std::string> token = reply.header("set-auth-token");
    if (token && !is_token_text(*token))
        token.reset();
    auto body = QTRY(json_body(reply));
    const auto& user = user_of(body);
    std::optional<std::string> name = string_at(user, "name");
    // The phone the service reports is preferred; the one typed in is kept when the reply has
    // none.
    std::string stored_phone = string_at(user, "phoneNumber").value_or(phone);

    // The other settings of the file are kept: it is loaded, the three sign-in fields are
    // replaced, and it is saved. A failed save fails the call even though the service accepted the
    // code.
    AppSettings settings = load_or_defaults(settings_file);
    settings.desktop_token = token;
    settings.user_name = name;
    settings.user_phone = stored_phone;
    QTRY(settings.save_to_file(settings_file));

    nlohmann::ordered_json out;
    out["name"] = name ? nlohmann::ordered_json(*name) : nullptr;
    out["phone"] = stored_phone;
    return out;
}

Result<UserInfo> get_user_info(const RestOptions& options,
                               const std::filesystem::path& settings_file) {
    AppSettings settings = load_or_defaults(settings_file);
    // Without a stored token no request is made.
    if (!settings.desktop_token)
        return fail("Not logged in");
    auto request = make_request(options, "GET", "/api/user/me", options.account_timeout);
    add_bearer(request, *settings.desktop_token);
    auto reply = QTRY(send(request));
    // Every non-success status gives the same fixed message; the reply body is not read.
    if (!reply.success())
        return fail("Failed to fetch user info");
    auto body = QTRY(json_body(reply));
    const auto& user = user_of(body);
    // A missing name or email becomes an empty string; image stays absent when it is missing or
    // not a string.
    return UserInfo{string_at(user, "name").value_or(""), string_at(user, "email").value_or(""),
                    string_at(user, "image")};
}

Result<std::vector<std::string>> fetch_vocabulary(const RestOptions& options,
                                                  const std::filesystem::path& settings_file) {
    AppSettings before = load_or_defaults(settings_file);
    // Signed out, the locally stored list is the answer without a request; a non-success status
    // below gives the same. Only a transport or body failure fails the call.
    if (!before.desktop_token)
        return before.prompt_words;
    auto request = make_request(options, "GET", "/api/vocabulary", options.account_timeout);
    add_bearer(request, *before.desktop_token);
    auto reply = QTRY(send(request));
    if (!reply.success())
        return before.prompt_words;
    auto body = QTRY(json_body(reply));

    // Non-string entries of "words" are skipped, and a body without a "words" array gives an empty
    // list, which then replaces the stored one.
    std::vector<std::string> words;
    if (body.is_object())
        if (auto it = body.find("words"); it != body.end() && it->is_array())
            for (const auto& element : *it)
                if (element.is_string())
                    words.push_back(element.get<std::string>());

    // Loaded again, in one locked cycle, so that changes made by others during the request
    // survive; a file that became unreadable meanwhile gives the defaults but keeps the stored
    // sign-in. The fetched words are the answer even when they cannot be kept locally.
    (void)settings::update(settings_file, [&](AppSettings& s) { s.prompt_words = words; });
    return words;
}

Result<void> push_vocabulary(const RestOptions& options, const std::filesystem::path& settings_file,
                             const std::vector<std::string>& words) {
    // Signed out counts as success: nothing is sent.
    AppSettings settings = load_or_defaults(settings_file);
    if (!settings.desktop_token)
        return ok();
    auto request = make_request(options, "PUT", "/api/vocabulary", options.account_timeout);
    add_bearer(request, *settings.desktop_token);
    request.json_body = request_body({{"words", words}});
    // http::perform is called directly rather than through send, so transport failures get no
    // "Network error" wrapping and are then ignored.
    auto reply = http::perform(request);
    // The outcome is deliberately not reported: the local list is what the user edits, and the
    // next push sends it again. Only a client that cannot be made fails the command.
    if (!reply && reply.message() == http::kClientUnavailable)
        return fail(reply.message());
    return ok();
}

} // namespace quillon::account
