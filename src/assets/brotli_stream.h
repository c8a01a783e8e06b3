#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon::assets {

// Decompresses exactly one complete brotli stream. A truncated or corrupt stream, or bytes
// after the end of the stream, give nullopt: a damaged entry must never pass for a short file.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

} // namespace quillon::assets
