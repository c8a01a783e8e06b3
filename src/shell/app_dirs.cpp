/*
 * Resolves the application's per-user data, log and cache folders from the XDG base-directory
 * variables, falling back to folders under HOME. The identifier is checked first so that it cannot
 * point outside those base folders. Paths are only computed here; no folder is created.
 */
#include "shell/app_dirs.h"

#include <cstdlib>

namespace quillon::shell {
namespace {

// XDG says relative values are invalid and must be ignored.
Result<std::filesystem::path> base_dir(const char* variable, const char* fallback_under_home) {
    // For example, XDG_DATA_HOME=relative/dir is ignored, and HOME/.local/share is used instead.
    if (const char* value = std::getenv(variable); value && *value) {
        std::filesystem::path path(value);
        if (path.is_absolute())
            return path;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home || !std::filesystem::path(home).is_absolute())
        return fail(std::string("Cannot find the user's folders: neither ") + variable +
                    " nor HOME is set to an absolute path");
    return std::filesystem::path(home) / fallback_under_home;
}

} // namespace

Result<AppDirs> resolve_app_dirs(std::string_view identifier) {
    // An empty name, a name with a slash, "." or ".." would make the folders the base itself, a
    // nested path or a parent, so all of them are refused before any path is built.
    if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
        identifier == "..")
        return fail("Invalid application identifier: " + std::string(identifier));
    auto data = QTRY(base_dir("XDG_DATA_HOME", ".local/share"));
    auto cache = QTRY(base_dir("XDG_CACHE_HOME", ".cache"));
    AppDirs dirs;
    dirs.data = data / identifier;
    dirs.logs = dirs.data / "logs";
    dirs.cache = cache / identifier;
    return dirs;
}

} // namespace quillon::shell
