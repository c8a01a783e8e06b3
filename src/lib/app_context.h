#pragma once

// The application context as the shell takes it: names, the main window, the security policy,
// the asset table, the default icon and the permission check. Built once at start-up on the
// context thread.

#include "shell/shell_config.h"

namespace quillon {

shell::ShellConfig build_app_context();

} // namespace quillon
