/*
 * Turns a request URI on the application's scheme into a response. The path becomes an asset-table
 * key, the key's bytes are fetched, and a MIME type is picked by extension; an HTML page also gets
 * the base policy extended with that page's script and style digests. An address that maps to no
 * key, or a key with no asset, becomes a plain-text 404. The functions keep no state between
 * calls.
 */
#include "shell/scheme_response.h"

#include "util/text.h"

#include <array>
#include <utility>

namespace quillon::shell {
namespace {

// Decodes each %XY into one byte, so "/a%2Fb" becomes "/a/b". A '%' without two hex digits after
// it fails the whole path rather than passing through as it is.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: for "%4" (size 2), i + 2 = 2 is out of range.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = text::hex_digit_value(text[i + 1]), lo = text::hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's ++i then steps to the next character.
        i += 2;
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

std::optional<std::string> asset_key_for_uri(std::string_view uri) {
    std::string prefix = std::string(kPageOrigin);
    // A URI shorter than the prefix yields a shorter substring, which never compares equal, so it
    // is refused without reading past the end.
    if (uri.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    // The bare origin with no path at all serves the start page.
    if (rest.empty())
        return std::string("/index.html");
    if (rest.front() != '/')
        return std::nullopt; // another host such as quillon://localhost.evil
    // Query and fragment are cut before decoding, so an escaped "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto path = percent_decode(rest);
    // Checks run on the decoded path, so an escaped "%2E%2E" segment is refused just like a
    // literal "..".
    if (!path || path->find('\0') != std::string::npos)
        return std::nullopt;
    // The table's keys never hold dot segments; refusing them keeps the mapping one-to-one.
    for (std::string_view segment : {"/../", "/./"})
        if (path->find(segment) != std::string::npos)
            return std::nullopt;
    // A trailing "/.." or "/." has no slash after it, so the search above misses it; "/a/.." is
    // refused here.
    if (ends_with(*path, "/..") || ends_with(*path, "/."))
        return std::nullopt;
    // "/" alone, or "/?x" once the query is cut, also maps to the start page.
    if (*path == "/")
        return std::string("/index.html");
    // Any other path, "/docs/" included, is returned as decoded, with no default page added.
    return path;
}

std::string mime_type_for_key(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
    }};
    // The first matching suffix wins, compared case-sensitively, so "/a.PNG" falls to the
    // octet-stream default.
    for (auto [extension, type] : types)
        if (ends_with(key, extension))
            return std::string(type);
    return "application/octet-stream";
}

std::string policy_with_digests(std::string_view base_policy,
                                const std::vector<PolicyDigest>& digests) {
    std::string policy(base_policy);
    // Scripts are handled before styles. Each kind gathers its digests' sources, each with a
    // leading space, and a kind with none leaves the policy untouched.
    for (auto kind : {PolicyDigest::Kind::Script, PolicyDigest::Kind::Style}) {
        std::string sources;
        for (const auto& digest : digests)
            if (digest.kind == kind)
                sources += " " + digest.source;
        if (sources.empty())
            continue;
        std::string directive = kind == PolicyDigest::Kind::Script ? "script-src" : "style-src";
        // Add to the directive when the policy has it; otherwise start it from default-src's
        // sources, so that adding a digest never narrows what the policy already allowed.
        auto at = policy.find(directive + " ");
        if (at != std::string::npos) {
            // The directive runs to the next ';' or to the end of the policy, and the sources go
            // in just before that point: "script-src 'self'; img-src *" with source d becomes
            // "script-src 'self' d; img-src *".
            auto end = policy.find(';', at);
            if (end == std::string::npos)
                end = policy.size();
            // A hash in a directive switches its 'unsafe-inline' off; the page's inline styles
            // rely on it, so such a directive is left as it is.
            if (policy.substr(at, end - at).find("'unsafe-inline'") == std::string::npos)
                policy.insert(end, sources);
            // A directive that was found is never appended a second time, whether or not it took
            // the sources.
            continue;
        }
        std::string defaults;
        // The value starts after the 12 characters of "default-src "; with "default-src 'self'"
        // and a style source d, the policy gains "; style-src 'self' d".
        if (auto d = policy.find("default-src "); d != std::string::npos) {
            auto end = policy.find(';', d);
            defaults =
                policy.substr(d + 12, (end == std::string::npos ? policy.size() : end) - (d + 12));
        }
        // Without default-src the new directive holds the digests alone: "img-src *" becomes
        // "img-src *; style-src d".
        policy += "; " + directive + (defaults.empty() ? "" : " " + defaults) + sources;
    }
    return policy;
}

SchemeResponse answer_scheme_request(const AssetSource& assets, std::string_view base_policy,
                                     std::string_view uri) {
    SchemeResponse response;
    auto key = asset_key_for_uri(uri);
    // bytes stays empty when there is no key, so a foreign address and a missing asset both take
    // the 404 branch.
    std::optional<std::vector<std::uint8_t>> bytes;
    if (key)
        bytes = assets.get(*key);
    if (!bytes) {
        response.status = 404;
        response.reason = "Not Found";
        response.mime_type = "text/plain";
        // The message names the decoded key when there is one, and otherwise the URI as requested.
        std::string text = "Not found: " + (key ? *key : std::string(uri));
        response.body.assign(text.begin(), text.end());
        return response;
    }
    response.mime_type = mime_type_for_key(*key);
    // Digests are looked up by the page's own key, so each HTML page gets a policy of its own.
    if (ends_with(*key, ".html"))
        response.content_security_policy =
            policy_with_digests(base_policy, assets.digests_for(*key));
    // Status and reason keep their defaults of 200 and "OK".
    response.body = std::move(*bytes);
    return response;
}

} // namespace quillon::shell
