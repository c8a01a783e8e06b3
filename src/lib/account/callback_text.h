#pragma once

// Text helpers for the browser's callback request: lossy UTF-8 decoding, Unicode white space
// and application/x-www-form-urlencoded query decoding.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::account {

// Each invalid UTF-8 sequence becomes U+FFFD (maximal subparts, as the WHATWG decoder does).
std::string decode_utf8_lossy(std::string_view bytes);

// Splits at runs of Unicode White_Space; no empty parts.
std::vector<std::string> split_white_space(std::string_view text);

// Pairs split at "&" (empty pieces skipped), name and value split at the first "=", "+" read
// as a blank, percent-escapes decoded (malformed ones kept as they stand), then lossy UTF-8.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query);

} // namespace quillon::account
