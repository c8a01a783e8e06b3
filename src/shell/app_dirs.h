#pragma once

// The per-user directories of the application, named after its identifier (XDG base
// directories). The log folder sits inside the data folder so that one folder holds everything
// the application writes for a user.

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillon::shell {

struct AppDirs {
    std::filesystem::path data;  // $XDG_DATA_HOME/<id>, else ~/.local/share/<id>
    std::filesystem::path logs;  // <data>/logs
    std::filesystem::path cache; // $XDG_CACHE_HOME/<id>, else ~/.cache/<id>
};

// Reads the environment; fails when neither the XDG variable nor HOME gives an absolute path.
Result<AppDirs> resolve_app_dirs(std::string_view identifier);

} // namespace quillon::shell
