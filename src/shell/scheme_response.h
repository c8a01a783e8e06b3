#pragma once

// How a request on the application's own scheme (quillon://localhost/...) is answered from the
// asset table. Kept free of WebKit so that it can be tested on its own.

#include "shell/asset_source.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::shell {

inline constexpr std::string_view kPageScheme = "quillon";
inline constexpr std::string_view kPageOrigin = "quillon://localhost";

struct SchemeResponse {
    int status = 200;
    std::string reason = "OK";
    std::string mime_type;
    std::string content_security_policy; // empty for anything that is not an HTML page
    std::vector<std::uint8_t> body;
};

// The key of the asset table that answers `uri`, or nullopt when the address is not ours
// (another host, a path that leaves the root). "/" maps to "/index.html"; query and fragment
// are ignored; percent escapes in the path are decoded.
std::optional<std::string> asset_key_for_uri(std::string_view uri);

std::string mime_type_for_key(std::string_view key);

// The policy with the page's digests added to the directive of their kind.
std::string policy_with_digests(std::string_view base_policy,
                                const std::vector<PolicyDigest>& digests);

SchemeResponse answer_scheme_request(const AssetSource& assets, std::string_view base_policy,
                                     std::string_view uri);

} // namespace quillon::shell
