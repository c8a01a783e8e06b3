#include "lib/run.h"

#include "lib/app_context.h"
#include "lib/command_dispatcher.h"
#include "lib/core_bridge.h"
#include "lib/setup_hook.h"
#include "lib/shared_app_state.h"
#include "log/logging.h"
#include "net/runtime.h"
#include "platform/linux/single_instance/single_instance.h"
#include "shell/message_dialog.h"
#include "shell/shell_app.h"
#include "util/quit_signal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

namespace quillon::run {
namespace {

// The context is built by run::inner on a thread of its own with an 8 MiB stack.
shell::ShellConfig build_shell_config() {
    auto context = build_context_on_own_thread();
    if (!context) {
        std::fprintf(stderr, "%s\n", context.message().c_str());
        std::exit(101);
    }
    return shell_config_from(std::move(context).value());
}

} // namespace

int run(int argc, char** argv) {
    shell::RunOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            options.automation = true;

    shell::ShellConfig config = build_shell_config();

    // Before anything reads or writes a record or the log: a launch that finds Quillon running
    // asks it to show its window and ends, leaving its files as they are.
    const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    auto claimed = single_instance::claim(config.identifier, startup_id ? startup_id : "");
    if (!claimed) {
        std::fprintf(stderr, "Quillon could not start: %s\n", claimed.message().c_str());
        shell::show_message_dialog(shell::MessageKind::Error, config.product_name,
                                   "Quillon could not start", claimed.message());
        return 1;
    }
    using Outcome = single_instance::Claim::Outcome;
    if (claimed->outcome == Outcome::HandedOver)
        return 0;
    if (claimed->outcome == Outcome::AlreadyRunning) {
        std::fprintf(stderr, "%s\n", single_instance::kAlreadyRunning);
        shell::show_message_dialog(shell::MessageKind::Info, config.product_name,
                                   single_instance::kAlreadyRunning, "");
        return 0;
    }
    std::unique_ptr<single_instance::Instance> instance = std::move(claimed->instance);
    // Launches met during start-up wait until it has succeeded; one that failed shows nothing.
    shell::SetupHook setup = [&instance](shell::ShellApp& app) -> Result<void> {
        QTRY(setup_app(app));
        instance->on_activate([&app](const std::string& id) {
            if (auto shown = app.present_window("main", id); !shown)
                logging::logger("quillon_lib")
                    ->warn("Cannot show the main window: {}", shown.message());
        });
        return ok();
    };

    CommandDispatcher dispatcher;
    shell::CommandHandler commands = [dispatcher](shell::ShellApp& app, const std::string& name,
                                                  const nlohmann::json& args,
                                                  shell::CommandResolver resolver) {
        return dispatcher.dispatch(
            name, args,
            [&app] {
                return CommandContext{app.handle(), app.state<SharedAppState>()};
            },
            std::move(resolver));
    };
    const int status =
        shell::ShellApp::run(std::move(config), std::move(setup), std::move(commands), options);
    // Shutdown finishes every blocking job that is running; the quit signal (normally raised
    // already by Exit) makes those that wait on the outside world end first.
    quit::request();
    // The runtime's tasks use OpenSSL, whose exit handler frees it at exit. Its threads are
    // ended here, before any exit handler or static destructor, so none of them is still
    // connecting while the libraries are torn down.
    net::Runtime::shutdown_global();
    // The paste is over by now; the text we own on the clipboard would end with the process.
    core_bridge::keep_clipboard_after_exit();
    return status;
}

} // namespace quillon::run
