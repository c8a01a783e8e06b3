/*
 * Builds three pieces of the built-in configuration: the main window's full set of attributes, the
 * one-line content security policy, and the updater's plugin object. Each function is independent
 * and returns a fresh value, and `inner()` in app_context.cpp calls all three while it fills an
 * AppConfig.
 */
#include "app-config/app_config.h"

#include <utility>

namespace quillon::app_config {

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.create_at_start = true;
    w.page = "index.html";
    w.title = "Quillon";
    w.inner_size = {880, 640};
    w.min_inner_size = LogicalSize{880, 640};
    w.centered = true;
    // Chained assignment runs right to left, so all four flags end up true.
    w.resizable = w.maximizable = w.minimizable = w.closable = true;
    w.fullscreen = w.maximized = false;
    w.focus = w.focusable = w.visible = true;
    w.decorations = false; // the page draws its own title bar, drag region and buttons
    w.shadow = true;
    w.transparent = false;
    w.always_on_top = w.always_on_bottom = w.visible_on_all_workspaces = false;
    w.skip_taskbar = w.content_protected = false;
    w.additional_browser_args = "--disable-lcd-text";
    w.file_drops_handled = true;
    w.zoom_hotkeys = w.incognito = w.browser_extensions = false;
    w.link_previews = true;
    return w;
}

std::string security_policy() {
    // With kPageScheme "quillon" this gives "quillon:", so pages served under the application's
    // own scheme satisfy each directive.
    const std::string scheme = std::string(kPageScheme) + ":";
    const std::pair<const char*, std::vector<std::string>> directives[] = {
        {"default-src", {"'self'", scheme, "asset:", "https://asset.localhost"}},
        {"style-src", {"'self'", "'unsafe-inline'", scheme, "asset:", "https://asset.localhost"}},
        {"img-src", {"'self'", "data:", scheme, "asset:", "https://asset.localhost", "https:"}},
    };
    std::string line;
    for (const auto& [name, sources] : directives) {
        if (!line.empty())
            line += "; ";
        line += name;
        for (const auto& source : sources)
            line += " " + source;
    }
    return line;
}

// ordered_json keeps insertion order, so the keys serialize as active, dialog, endpoints, pubkey.
// The single endpoint goes into a one-element array.
nlohmann::ordered_json plugin_config(const std::string& endpoint, const std::string& pubkey) {
    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["active"] = true;
    updater["dialog"] = false;
    updater["endpoints"] = nlohmann::ordered_json::array({endpoint});
    updater["pubkey"] = pubkey;
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
    plugins["updater"] = std::move(updater);
    return plugins;
}

} // namespace quillon::app_config
