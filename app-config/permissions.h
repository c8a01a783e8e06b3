#pragma once

// Which of the window shell's own page-side operations each window may call. Operations are
// named "<family>:<name>" as the bridge script sends them ("window:minimize"); names without a
// family are the program's own bridge commands, which every window may call.

#include "app-config/glob_pattern.h"
#include "util/result.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::app_config {

enum class Grant { Pages, Nobody };

// One line per operation the shell knows. Adding one to the shell means adding its line here.
struct ShellOperation {
    std::string_view family;
    std::string_view name;
    Grant grant;
};

// Every shell operation known, granted or not.
std::span<const ShellOperation> shell_operations();

// Pages come from the application's own scheme (local) or from anywhere else (remote).
enum class OriginRule { LocalOnly };

struct PermissionEntry {
    std::string key; // "<family>:<name>"
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews; // none
    OriginRule origin = OriginRule::LocalOnly;
};

class PermissionTable {
public:
    // The table of every granted operation, in key order, each open to the windows "main" and
    // "recording" on local pages only.
    static Result<PermissionTable> build();

    bool is_allowed(std::string_view window_label, bool origin_is_local,
                    std::string_view operation) const;

    const std::vector<PermissionEntry>& entries() const { return m_entries; }

private:
    std::vector<PermissionEntry> m_entries;
};

} // namespace quillon::app_config
