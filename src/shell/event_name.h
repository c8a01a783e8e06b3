#pragma once

#include "util/result.h"

#include <string_view>

namespace quillon::shell {

// Event names may hold only letters, digits, '-', '/', ':' and '_'; anything else is refused
// with an error naming the event.
Result<void> check_event_name(std::string_view name);

} // namespace quillon::shell
