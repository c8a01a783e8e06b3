#pragma once

// What the shell is given about the application before it starts: names, the windows to create
// at start, the security policy, the asset table, the default icon and the permission check.

#include "shell/asset_source.h"
#include "shell/permissions.h"
#include "shell/window_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::shell {

struct ShellConfig {
    std::string product_name;
    std::string version;
    std::string identifier; // names the per-user folders
    std::vector<WindowOptions> windows;
    std::string content_security_policy;
    std::shared_ptr<const AssetSource> assets;
    std::vector<std::uint8_t> default_icon_rgba; // 32 x 32 RGBA
    int default_icon_width = 32;
    int default_icon_height = 32;
    PermissionCheck is_allowed = standin_is_allowed;
};

struct RunOptions {
    // Lets WebKitWebDriver drive the windows (the program flag --automation).
    bool automation = false;
};

} // namespace quillon::shell
