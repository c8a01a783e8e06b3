#pragma once

// The release manifest at the update endpoint: {"version", "notes", "pub_date", and either
// "platforms": {"<platform>": {"url", "signature"}} or "url" and "signature" directly}.

#include "app-config/semantic_version.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillon::update {

// The manifest key of this build's platform and processor.
inline constexpr const char* kPlatformKey = "linux-x86_64";

struct Release {
    app_config::SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;       // the update file, an https:// address
    std::string signature; // minisign signature of that file (the file or its base64 form)
};

Result<Release> parse_manifest(std::string_view text, std::string_view platform = kPlatformKey);

// Fills the placeholders "{{current_version}}", "{{target}}" and "{{arch}}" (also in their
// percent-encoded forms) of an endpoint.
std::string expand_endpoint(std::string endpoint, std::string_view current_version);

// Strictly newer by semantic-version precedence, then by the build part (so that a rebuild of
// the same release with another build tag is still offered).
bool is_newer(const app_config::SemanticVersion& candidate,
              const app_config::SemanticVersion& running);

} // namespace quillon::update
