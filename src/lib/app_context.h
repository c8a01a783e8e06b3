#pragma once

// The application context as the shell takes it: names, the windows of the configuration, the
// security policy, the asset table, the default icon and the permission decision.

#include "app-config/app_context.h"
#include "shell/shell_config.h"

namespace quillon {

shell::ShellConfig shell_config_from(app_config::ApplicationContext context);

} // namespace quillon
