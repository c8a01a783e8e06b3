#include "app-config/permissions.h"

#include <algorithm>
#include <array>

namespace quillon::app_config {

namespace {

constexpr std::array kShellOperations{
    ShellOperation{"app", "name", Grant::Pages},
    ShellOperation{"app", "version", Grant::Pages},
    ShellOperation{"autostart", "disable", Grant::Pages},
    ShellOperation{"autostart", "enable", Grant::Pages},
    ShellOperation{"autostart", "is_enabled", Grant::Pages},
    ShellOperation{"log", "log", Grant::Nobody},      // pages do not write to the program's log
    ShellOperation{"process", "exit", Grant::Nobody}, // only the tray and the menu end the program
    ShellOperation{"process", "restart", Grant::Pages},
    ShellOperation{"updater", "check", Grant::Pages},
    ShellOperation{"updater", "download", Grant::Pages},
    ShellOperation{"updater", "download_and_install", Grant::Pages},
    ShellOperation{"updater", "install", Grant::Pages},
    ShellOperation{"window", "close", Grant::Pages},
    ShellOperation{"window", "hide", Grant::Pages},
    ShellOperation{"window", "minimize", Grant::Pages},
    ShellOperation{"window", "set_shadow", Grant::Pages},
    ShellOperation{"window", "show", Grant::Pages},
    ShellOperation{"window", "start_dragging", Grant::Pages},
};

// The overlay is created at run time, but its page calls the same operations as the main one.
constexpr std::array<std::string_view, 2> kWindowPatterns{"main", "recording"};

std::string key_of(const ShellOperation& op) {
    return std::string(op.family) + ":" + std::string(op.name);
}

} // namespace

std::span<const ShellOperation> shell_operations() {
    return kShellOperations;
}

Result<PermissionTable> PermissionTable::build() {
    PermissionTable table;
    for (const auto& op : kShellOperations) {
        if (op.grant != Grant::Pages)
            continue;
        PermissionEntry entry;
        entry.key = key_of(op);
        for (auto pattern : kWindowPatterns)
            entry.windows.push_back(QTRY(GlobPattern::compile(pattern)));
        table.m_entries.push_back(std::move(entry));
    }
    std::sort(table.m_entries.begin(), table.m_entries.end(),
              [](const PermissionEntry& a, const PermissionEntry& b) { return a.key < b.key; });
    return table;
}

bool PermissionTable::is_allowed(std::string_view window_label, bool origin_is_local,
                                 std::string_view operation) const {
    // Remote content never reaches the native side, whatever it asks for.
    if (!origin_is_local)
        return false;
    if (operation.find(':') == std::string_view::npos)
        return true; // a bridge command: the program keeps no permission list of its own
    const auto entry = std::lower_bound(
        m_entries.begin(), m_entries.end(), operation,
        [](const PermissionEntry& e, std::string_view key) { return e.key < key; });
    if (entry == m_entries.end() || entry->key != operation)
        return false;
    return std::any_of(entry->windows.begin(), entry->windows.end(),
                       [&](const GlobPattern& p) { return p.matches(window_label); });
}

} // namespace quillon::app_config
