/*
 * Turns the app-config application context into the shell's configuration. Names and the security
 * policy are copied, each window marked create_at_start becomes window options, and the asset
 * table is wrapped as an asset source. The permission table is moved into a shared object behind
 * the is_allowed callback. The shell reads assets and asks for permission decisions through these
 * objects after shell_config_from has returned.
 */
#include "lib/app_context.h"

#include <memory>

namespace quillon {
namespace {

// Adapts the asset table to the shell's interface; a null table answers every lookup with nothing.
class EmbeddedAssets final : public shell::AssetSource {
public:
    explicit EmbeddedAssets(const assets::AssetTable* table)
        : m_table(table) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        if (!m_table)
            return std::nullopt;
        return m_table->get(key);
    }
    std::vector<shell::PolicyDigest> digests_for(std::string_view key) const override {
        std::vector<shell::PolicyDigest> out;
        if (!m_table)
            return out;
        for (const auto& d : m_table->digests_for(key))
            out.push_back({d.kind == assets::DigestKind::Script ? shell::PolicyDigest::Kind::Script
                                                                : shell::PolicyDigest::Kind::Style,
                           std::string(d.source)});
        return out;
    }

private:
    // Not owned: the table has to outlive this source and every copy of the configuration that
    // holds it.
    const assets::AssetTable* m_table;
};

shell::WindowOptions window_options(const app_config::WindowConfig& window) {
    shell::WindowOptions options;
    options.label = window.label;
    options.page = window.page;
    options.title = window.title;
    options.width = static_cast<int>(window.inner_size.width);
    options.height = static_cast<int>(window.inner_size.height);
    if (window.min_inner_size) {
        options.min_width = static_cast<int>(window.min_inner_size->width);
        options.min_height = static_cast<int>(window.min_inner_size->height);
    }
    options.centered = window.centered;
    options.resizable = window.resizable;
    options.decorations = window.decorations;
    options.visible = window.visible;
    // A window that cannot take focus never gets it at start, whatever `focus` says.
    options.focus = window.focus && window.focusable;
    options.always_on_top = window.always_on_top;
    options.transparent = window.transparent;
    // The program's windows live as long as it does: the window manager's close hides them,
    // as the page's close button does, and the tray shows them again as they were.
    options.hide_on_close = true;
    // Only the presence of this flag among the extra browser arguments is used; no other argument
    // reaches the options.
    options.disable_lcd_text =
        window.additional_browser_args.find("--disable-lcd-text") != std::string::npos;
    return options;
}

} // namespace

shell::ShellConfig shell_config_from(app_config::ApplicationContext context) {
    shell::ShellConfig config;
    config.product_name = context.config.product_name;
    config.version = context.config.version;
    config.identifier = context.config.identifier;
    // Windows not created at start are left out of the shell configuration entirely.
    for (const auto& window : context.config.windows)
        if (window.create_at_start)
            config.windows.push_back(window_options(window));
    config.content_security_policy = context.config.security_policy;
    config.assets = std::make_shared<EmbeddedAssets>(context.assets);
    config.default_icon_rgba.assign(context.default_window_icon.rgba.begin(),
                                    context.default_window_icon.rgba.end());
    config.default_icon_width = context.default_window_icon.width;
    config.default_icon_height = context.default_window_icon.height;
    // Shared ownership keeps the table alive in the callback, which may be copied and outlive
    // `context`.
    auto permissions =
        std::make_shared<app_config::PermissionTable>(std::move(context.permissions));
    config.is_allowed = [permissions](std::string_view label, bool local,
                                      std::string_view operation) {
        return permissions->is_allowed(label, local, operation);
    };
    return config;
}

} // namespace quillon
