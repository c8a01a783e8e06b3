/*
 * Builds the tray icon from the application's configuration and routes its events to the two
 * handlers: the menu item with id kQuitId ends the application with status 0, and a left click on
 * the icon shows and focuses the "main" window when there is one. Both lambdas hold the app by
 * reference, so the app must outlive the tray icon.
 */
#include "system/tray.h"

#include "log/logging.h"
#include "shell/shell_app.h"

namespace quillon::tray {
namespace {

auto log() {
    return logging::logger("quillon_lib::system::tray");
}

} // namespace

void handle_menu_event(shell::ShellApp& app, const std::string& item_id) {
    if (item_id != kQuitId)
        return;
    log()->info("Quitting app");
    app.exit(0);
}

void handle_icon_event(shell::ShellApp& app, const shell::TrayIconEvent& event) {
    using E = shell::TrayIconEvent;
    // Only the release of a left click counts; presses, other buttons and other kinds of event
    // return at once, so one click acts once.
    if (event.kind != E::Kind::Click || event.button != E::Button::Left ||
        event.state != E::ButtonState::Up)
        return;
    log()->info("Tray icon left-clicked");
    if (!app.has_window("main"))
        return;
    (void)app.show_window("main");
    (void)app.focus_window("main");
}

Result<void> create_tray(shell::ShellApp& app) {
    log()->info("Creating system tray...");
    const auto& config = app.config();
    shell::TrayIconOptions options;
    options.id = config.identifier;
    options.title = config.product_name;
    options.icon_rgba = config.default_icon_rgba;
    options.icon_width = config.default_icon_width;
    options.icon_height = config.default_icon_height;
    options.tooltip = kTooltip;
    options.menu = {{kQuitId, kQuitText}};
    options.menu_on_left_click = false;
    options.on_menu_event = [&app](const std::string& id) { handle_menu_event(app, id); };
    options.on_icon_event = [&app](const shell::TrayIconEvent& e) { handle_icon_event(app, e); };
    QTRY(app.create_tray_icon(std::move(options)));
    log()->info("System tray created");
    return ok();
}

} // namespace quillon::tray
