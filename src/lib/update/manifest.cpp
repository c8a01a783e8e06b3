/*
 * Parses the JSON release manifest from the update endpoint into a Release, fills an endpoint's
 * placeholders and decides whether a version is newer. parse_manifest reads the version with any
 * leading 'v' dropped, then the optional notes and date. It then reads url and signature either
 * from this platform's entry under "platforms" or from the top level. Its error messages name the
 * missing key and, inside "platforms", the platform. is_newer compares semantic precedence first
 * and looks at the build text only on a tie.
 */
#include "lib/update/manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quillon::update {
namespace {

// Fails when the key is absent or not a string; `where` is appended to the message, e.g. " for
// linux-x86_64" gives: the update manifest has no "url" text for linux-x86_64.
Result<std::string> required_text(const nlohmann::json& object, const char* key,
                                  std::string_view where) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fail(fmt::format("the update manifest has no \"{}\" text{}", key, where));
    return it->get<std::string>();
}

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Build parts carry no precedence of their own: a missing one sorts first, others by text.
int compare_build(const std::string& a, const std::string& b) {
    if (a == b)
        return 0;
    if (a.empty() || b.empty())
        return a.empty() ? -1 : 1;
    // Plain byte order, so "b10" sorts before "b9".
    return a < b ? -1 : 1;
}

} // namespace

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object())
        return fail("the update manifest is not a JSON object");

    Release release;
    auto version_text = QTRY(required_text(json, "version", ""));
    std::string_view bare = version_text;
    // A tag such as "v1.4.0" is parsed as "1.4.0".
    if (!bare.empty() && bare.front() == 'v')
        bare.remove_prefix(1);
    release.version = QTRY_PREFIX("the update manifest's version is not a semantic version: ",
                                  app_config::SemanticVersion::parse(bare));
    release.notes = optional_text(json, "notes");
    release.pub_date = optional_text(json, "pub_date");

    const nlohmann::json* entry = &json;
    std::string where;
    // When "platforms" is present, any top-level url and signature are ignored, and this platform
    // must have an object entry there.
    if (auto platforms = json.find("platforms"); platforms != json.end()) {
        if (!platforms->is_object())
            return fail("the update manifest's \"platforms\" is not an object");
        auto it = platforms->find(std::string(platform));
        if (it == platforms->end() || !it->is_object())
            return fail(fmt::format("the update manifest has no release for {}", platform));
        entry = &*it;
        where = fmt::format(" for {}", platform);
    }
    release.url = QTRY(required_text(*entry, "url", where));
    release.signature = QTRY(required_text(*entry, "signature", where));
    if (release.url.rfind("https://", 0) != 0)
        return fail("the update manifest's download address is not an https:// address");
    return release;
}

std::string expand_endpoint(std::string endpoint, std::string_view current_version) {
    const std::pair<std::string_view, std::string_view> values[] = {
        {"current_version", current_version}, {"target", "linux"}, {"arch", "x86_64"}};
    for (const auto& [name, value] : values) {
        // The format string yields "{{current_version}}"; the next two lines cover the
        // percent-encoded braces in all upper and all lower case.
        replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
        replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
        replace_all(endpoint, fmt::format("%7b%7b{}%7d%7d", name), value);
    }
    return endpoint;
}

bool is_newer(const app_config::SemanticVersion& candidate,
              const app_config::SemanticVersion& running) {
    auto order = app_config::compare_precedence(candidate, running);
    // Only an equal precedence falls through to the build part.
    if (order != 0)
        return order > 0;
    return compare_build(candidate.build, running.build) > 0;
}

} // namespace quillon::update
