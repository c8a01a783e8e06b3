#pragma once

// The window shell: GTK windows with a WebKit view each, addressed by label, pages served from
// the asset table on the quillon:// scheme, the page bridge, events to every window, managed
// state, the per-user folders and the tray. GTK and WebKit are only touched on the main thread;
// the AppHandle operations may be called from any thread and are carried out there.

#include "core/app_handle.h"
#include "shell/app_dirs.h"
#include "shell/command_resolver.h"
#include "shell/services.h"
#include "shell/shell_config.h"
#include "shell/tray_icon.h"
#include "shell/window_options.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>

namespace quillon::shell {

class ShellApp;

// Called once on the main thread after the configured windows exist; an error ends start-up.
using SetupHook = std::function<Result<void>(ShellApp&)>;

// Receives every bridge command a page invokes; returns false when it does not know the name,
// and the shell then rejects the call with "Command {} not found".
using CommandHandler = std::function<bool(ShellApp&, const std::string& command,
                                          const nlohmann::json& args, CommandResolver resolver)>;

struct MonitorInfo {
    int logical_width = 0;
    int logical_height = 0;
    double scale = 1;
};

class ShellApp : public AppHandle, public std::enable_shared_from_this<ShellApp> {
public:
    // Builds the shell, creates the configured windows, calls `setup` and runs the main loop
    // until `exit`. Returns the exit status; a failing setup hook prints its error, shows it in a
    // message dialog and gives 1 once the dialog is closed.
    static int run(ShellConfig config, SetupHook setup, CommandHandler commands,
                   RunOptions options = {});

    ~ShellApp() override;

    // AppHandle
    std::optional<std::filesystem::path> app_data_dir() const override;
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    bool has_window(std::string_view label) const override;
    Result<void> show_window(std::string_view label) override;
    Result<void> hide_window(std::string_view label) override;

    std::optional<std::filesystem::path> app_log_dir() const;
    const ShellConfig& config() const { return m_config; }
    Services& services() { return m_services; }
    std::shared_ptr<AppHandle> handle() { return shared_from_this(); }

    // Main thread only.
    Result<void> create_window(const WindowOptions& options);
    Result<void> focus_window(std::string_view label);
    // Brings the window back for a launch that found this program running: created again from
    // the configuration when it was closed, shown when hidden, de-iconified, raised and given the
    // focus. `startup_id` is that launch's startup-notification id (DESKTOP_STARTUP_ID): its
    // time lets the window manager hand the focus over, and its launch feedback ends.
    Result<void> present_window(std::string_view label, const std::string& startup_id);
    std::optional<MonitorInfo> primary_monitor() const;
    Result<void> create_tray_icon(TrayIconOptions options);
    const TrayIcon* tray_icon() const { return m_tray.get(); }

    // Ends the main loop; run() then returns `status`. Any thread. Raises the process-wide quit
    // signal at once (util/quit_signal.h), as run() does once its main loop has ended.
    void exit(int status);

    // Managed state: one shared value per type.
    template <typename T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(m_state_mutex);
        m_state[std::type_index(typeid(T))] = std::move(value);
    }
    template <typename T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(m_state_mutex);
        auto found = m_state.find(std::type_index(typeid(T)));
        return found == m_state.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    struct Impl;

private:
    ShellApp(ShellConfig config, CommandHandler commands, RunOptions options);

    ShellConfig m_config;
    CommandHandler m_commands;
    RunOptions m_options;
    Services m_services;
    std::optional<AppDirs> m_dirs;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<Impl> m_impl;

    mutable std::mutex m_labels_mutex;
    std::set<std::string, std::less<>> m_labels;

    mutable std::mutex m_state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_state;

    friend struct Impl;
};

} // namespace quillon::shell
