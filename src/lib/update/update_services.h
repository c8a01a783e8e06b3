#pragma once

// Puts the updater and the process restart in place of the shell's stand-ins, and gives the
// check_for_updates command the same configuration. Called once by the setup hook.

#include "util/result.h"

namespace quillon {

namespace shell {
class ShellApp;
}

Result<void> register_update_services(shell::ShellApp& app);

} // namespace quillon
