#pragma once

#include "util/result.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillon::asset_table {

// One brotli stream at the highest quality: the table is built once and read many times.
// The file name picks the encoder's mode (fonts and text compress better with their own).
Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> plain,
                                                  std::string_view file_name);

} // namespace quillon::asset_table
