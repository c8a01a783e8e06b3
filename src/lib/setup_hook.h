#pragma once

// The setup hook: everything start-up does once the shell's main window exists, in its order.

#include "util/result.h"

#include <cstdint>
#include <string_view>

namespace quillon {

namespace shell {
class ShellApp;
}

// "1d", "7d" and "30d" in seconds; any other text 0 (keep everything).
std::uint64_t history_max_age_secs(std::string_view retention);

Result<void> setup_app(shell::ShellApp& app);

} // namespace quillon
