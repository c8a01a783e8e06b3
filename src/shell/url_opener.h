#pragma once

#include "util/result.h"

#include <string>
#include <string_view>

namespace quillon::shell {

// Whether `url` is an address the system's URL opener may be given (http, https or mailto).
bool is_openable_url(std::string_view url);

// Opens `url` with the default handler of its scheme through GIO, never through a shell.
// Addresses of other schemes (file:, custom handlers) are refused.
Result<void> open_with_system(const std::string& url);

} // namespace quillon::shell
