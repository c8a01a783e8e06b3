#include "lib/setup_hook.h"

#include "config/history.h"
#include "config/settings.h"
#include "lib/core_bridge.h"
#include "lib/recording_window.h"
#include "lib/shared_app_state.h"
#include "lib/update/update_services.h"
#include "log/logging.h"
#include "platform/linux/x11_errors/x11_error_routes.h"
#include "platform/linux/x11_hotkey/x11_hotkey_service.h"
#include "platform/linux/xdg/autostart.h"
#include "shell/shell_app.h"
#include "system/hotkey_command.h"
#include "system/hotkey_listener.h"
#include "system/hotkey_manager.h"
#include "system/hotkey_shown.h"
#include "system/tray.h"

#include <fmt/format.h>

namespace quillon {
namespace {

auto log() {
    return logging::logger("quillon_lib");
}

Result<void> register_logging(shell::ShellApp& app) {
    auto dir = app.app_log_dir();
    if (!dir)
        return fail("Failed to set up logging: the log folder cannot be found");
    return logging::init({*dir, "quillon.log", logging::Level::Info});
}

Result<void> register_launch_at_login(shell::ShellApp& app) {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail("Failed to set up launch at login: cannot find the program: " + ec.message());
    app.services().launch_at_login = std::make_shared<xdg::XdgAutostart>(
        app.config().identifier, app.config().product_name, program);
    return ok();
}

} // namespace

std::string hotkey_failure(std::string_view saved, std::string_view cause) {
    // Only this instance runs in the session, so a combination the service refuses is held by
    // another program: the user can free it there.
    if (cause == HotkeyManager::kRegisterRefused)
        return fmt::format("Failed to register hotkey: {} is already in use by another program. "
                           "Quit that program or free the key there, then start Quillon again.",
                           hotkey::shown_text(saved));
    return fmt::format("Failed to register hotkey: {}", cause);
}

std::uint64_t history_max_age_secs(std::string_view retention) {
    return history::retention_age_secs(retention);
}

Result<void> setup_app(shell::ShellApp& app) {
    // Here the toolkit has opened its display, which put in its own handler of lost X
    // connections, and no other thread has used X yet: the hot-key thread, the selection owner
    // and the input connections all start below.
    x11::install_error_handling();
    QTRY(register_logging(app));
    QTRY(register_launch_at_login(app));
    log()->info("Quillon starting...");

    // Unreadable or invalid settings are no error: this start uses the defaults and the file
    // stays as it is.
    auto settings =
        AppSettings::load_from_file(settings_path(&app)).value_or(AppSettings::defaults());
    log()->info("Settings loaded: hotkey={}", settings.hotkey);

    history::prune(history_path(&app), history_max_age_secs(settings.history_retention));

    std::shared_ptr<SharedQuillonApp> shared_app = core_bridge::create_shared_app();

    HotkeyHandler on_hotkey = [shared_app](const AppHandlePtr& handle, hotkey::KeyState state) {
        return core_bridge::handle_hotkey(
            *shared_app, handle,
            state == hotkey::KeyState::Pressed ? HotkeyAction::Press : HotkeyAction::Release);
    };
    // A saved hot key that set_hotkey would refuse (Ctrl+V, which would swallow every paste, or
    // a text that is no hot key) gives way to the default for this run, with the reason.
    const std::string hotkey = hotkey_for_startup(settings.hotkey, app.handle().get());
    if (auto registered =
            setup_global_hotkey(hotkey, app.handle(), on_hotkey, x11::x11_hotkey_service());
        !registered)
        return fail(hotkey_failure(hotkey, registered.message()));

    QTRY(tray::create_tray(app));

    // The updater (its endpoint and key from the built-in configuration) and the process
    // restart, in place of the shell's stand-ins.
    QTRY(register_update_services(app));

    app.manage(std::make_shared<SharedAppState>(SharedAppState{shared_app}));

    // Without the init thread there would be no recorder, no "ready" and no "error": the
    // program would look alive but never dictate.
    QTRY(core_bridge::start_background_init(*shared_app, app.handle(), settings.audio_device));

    if (auto created = create_recording_window(app); !created)
        return fail(fmt::format("Failed to pre-create recording window: {}", created.message()));
    log()->info("App setup complete");
    return ok();
}

} // namespace quillon
