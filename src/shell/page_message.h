#pragma once

// Reads the JSON text of a message a page posts on the bridge channel. Any page can post any text
// there, so the reader builds no tree deeper than a fixed limit and nothing past it (parsing,
// argument checks, dispatch, the reply) recurses deeper than that: a message nested a hundred
// thousand levels deep is refused like any other malformed call instead of exhausting the stack.

#include "util/result.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quillon::shell {

// The records' limit: deep enough for any call a page makes, shallow enough for any stack.
inline constexpr std::size_t kMaxMessageDepth = 128;

// The message object, or the error text the call is rejected with ("Malformed call from the
// page..."): text that is not JSON, a value that is not an object, nesting beyond the limit.
Result<nlohmann::json> read_page_message(std::string_view text);

} // namespace quillon::shell
