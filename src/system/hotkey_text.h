#pragma once

// Splitting and trimming of hot-key texts (UTF-8).

#include <string_view>
#include <vector>

namespace quillon::hotkey {

// Splits at every separator; a separator at either end or two in a row give empty parts.
std::vector<std::string_view> split_parts(std::string_view text, char separator);

// Removes Unicode white space (the White_Space property) from both ends. Invalid UTF-8 is kept
// as it is, so that an error message can show the part the user typed.
std::string_view trim_unicode_space(std::string_view text);

} // namespace quillon::hotkey
