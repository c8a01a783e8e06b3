#pragma once

// Reading the browser's call to the sign-in callback: the first line of the request, its path
// parsed as a URL on http://localhost, and the account fields of its query.

#include "util/result.h"

#include <string>
#include <string_view>

namespace quillon::account {

struct AuthCallback {
    std::string token;
    std::string name;
    std::string email;
    std::string image;
    bool operator==(const AuthCallback&) const = default;
};

// The query of "http://localhost" + `path` as a URL parser of the WHATWG kind would give it
// (empty when there is none), or the parser's error. Boost.URL follows RFC 3986, which is
// stricter; the differences that a browser's request can reach are bridged before parsing:
// bytes that a browser would have percent-encoded (controls, non-ASCII, `"<>^`{|}` and a "%"
// not starting an escape, "[" and "]" outside the host) are encoded, and "\" before the query
// reads as "/". Encoding them changes nothing after form decoding.
Result<std::string> callback_query(std::string_view path);

Result<AuthCallback> parse_auth_callback(std::string_view request);

} // namespace quillon::account
