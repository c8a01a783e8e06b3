#pragma once

// Small UTF-8 helpers of the streaming session.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::text {

// Removes Unicode White_Space (not only ASCII) from both ends.
std::string trim_white_space(std::string_view text);

// The number of code points (what users call characters).
std::size_t count_chars(std::string_view text);

} // namespace quillon::text
