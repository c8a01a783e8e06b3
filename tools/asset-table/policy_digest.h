#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillon::asset_table {

// The content-security-policy hash source of a script or style text: 'sha256-<base64>'.
std::string sha256_hash_source(std::span<const std::uint8_t> text);

} // namespace quillon::asset_table
