#pragma once

// The configuration record built into the program: what the window shell needs to know about
// the application before any of its logic runs.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillon::app_config {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

enum class WindowTheme { Light, Dark };

// A window as the configuration defines it. Every attribute is spelled out, so nothing depends
// on what the shell would pick by default.
struct WindowConfig {
    std::string label;
    bool create_at_start = true;
    std::string page; // key of the asset table without the leading "/"
    std::string title;
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool centered = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    std::optional<WindowTheme> theme; // none: follows the system
    std::string additional_browser_args;
    bool file_drops_handled = true;
    bool zoom_hotkeys = false;
    bool incognito = false;
    bool browser_extensions = false;
    bool link_previews = true;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;    // names the per-user data and log folders
    std::string frontend_dist; // relative to the configuration folder
    std::array<std::string, 5> bundle_icons;
    std::vector<WindowConfig> windows;
    std::string security_policy;       // the content security policy, one line
    bool private_os_interfaces = true; // lets the overlay's webview draw without a background
    nlohmann::ordered_json plugins;    // {"updater": {...}}
};

// The scheme the shell serves the application's pages under (quillon://localhost/...).
inline constexpr const char* kPageScheme = "quillon";

WindowConfig main_window();
std::string security_policy();
// `endpoint` and `pubkey` are the updater's settings (see updater_settings.h).
nlohmann::ordered_json plugin_config(const std::string& endpoint, const std::string& pubkey);

} // namespace quillon::app_config
