#pragma once

// The setup hook: everything start-up does once the shell's main window exists, in its order.

#include "util/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

namespace shell {
class ShellApp;
}

// "1d", "7d" and "30d" in seconds; any other text 0 (keep everything).
std::uint64_t history_max_age_secs(std::string_view retention);

// The hook's error when the saved hot key `saved` cannot be registered for `cause` (the
// manager's error): a refused combination is named as the pages show it, once.
std::string hotkey_failure(std::string_view saved, std::string_view cause);

Result<void> setup_app(shell::ShellApp& app);

} // namespace quillon
