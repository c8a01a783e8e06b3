#include "lib/account/auth_callback.h"

#include "lib/account/callback_text.h"

#include <boost/url/parse.hpp>
#include <cctype>
#include <charconv>
#include <fmt/format.h>

namespace quillon::account {
namespace {

bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Encodes what RFC 3986 refuses but a WHATWG parser takes and encodes itself.
std::string prepare_for_rfc_parser(std::string_view url) {
    constexpr std::string_view kPrefix = "http://";
    std::string out(url.substr(0, kPrefix.size()));
    std::string_view rest = url.substr(kPrefix.size());
    bool in_authority = true;
    bool before_query = true;
    bool in_fragment = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        auto byte = static_cast<unsigned char>(c);
        // Before the query a backslash reads as "/", so "/a\b" becomes "/a/b" and also ends the
        // authority.
        if (c == '\\' && before_query)
            c = '/';
        if (c == '/' && in_authority)
            in_authority = false;
        if (c == '?' && before_query) {
            in_authority = false;
            before_query = false;
            out += c;
            continue;
        }
        if (c == '#' && !in_fragment) {
            in_authority = false;
            before_query = false;
            in_fragment = true;
            out += c;
            continue;
        }
        // Controls, space, DEL and non-ASCII bytes are encoded in every part, e.g. a space as
        // "%20".
        bool encode = byte < 0x21 || byte >= 0x7F;
        if (!in_authority) {
            static constexpr std::string_view kEncoded = "\"<>^`{|}[]#";
            encode = encode || kEncoded.find(c) != std::string_view::npos;
            // A "%" not followed by two hex digits is encoded itself, so "%zz" becomes "%25zz"
            // while "%41" passes as it stands.
            if (c == '%' && !(i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2])))
                encode = true;
        }
        if (encode)
            out += fmt::format("%{:02X}", byte);
        else
            out += c;
    }
    return out;
}

} // namespace

Result<std::string> callback_query(std::string_view path) {
    std::string url = prepare_for_rfc_parser("http://localhost" + std::string(path));
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return fail(fmt::format("Failed to parse callback URL: {}", parsed.error().message()));
    const auto& u = *parsed;
    // A path such as "@/cb" makes "localhost" the userinfo and leaves the host empty.
    if (u.encoded_host().empty())
        return fail("Failed to parse callback URL: empty host");
    // Boost.URL reads "localhost:x/cb" as an empty port and the path "x/cb".
    if (!u.encoded_path().empty() && u.encoded_path().front() != '/')
        return fail("Failed to parse callback URL: invalid port number");
    // An empty port, as in "localhost:/cb", is accepted; otherwise the digits must fill the whole
    // port and stay within 65535, so ":99999" fails.
    if (u.has_port() && !u.port().empty()) {
        unsigned long port = 0;
        auto digits = u.port();
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc() || end != digits.data() + digits.size() || port > 65535)
            return fail("Failed to parse callback URL: invalid port number");
    }
    if (!u.has_query())
        return std::string();
    return std::string(u.encoded_query());
}

Result<AuthCallback> parse_auth_callback(std::string_view request) {
    if (request.empty())
        return fail("Empty HTTP request");
    // Only the request line counts: for "GET /callback?token=t HTTP/1.1\r\n...", parts[1] is
    // "/callback?token=t".
    std::string_view line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    auto parts = split_white_space(line);
    if (parts.size() < 2)
        return fail("No path in request");

    auto query = QTRY(callback_query(parts[1]));
    AuthCallback callback;
    // Names are compared after form decoding, so "%74oken" counts as token; a repeated name keeps
    // its last value and unknown names are ignored.
    for (auto& [name, value] : decode_form(query)) {
        if (name == "token")
            callback.token = std::move(value);
        else if (name == "name")
            callback.name = std::move(value);
        else if (name == "email")
            callback.email = std::move(value);
        else if (name == "image")
            callback.image = std::move(value);
    }
    // A token that is present but empty, as in "token=", fails the same as an absent one.
    if (callback.token.empty())
        return fail("Authentication failed: no token received from server");
    return callback;
}

} // namespace quillon::account
