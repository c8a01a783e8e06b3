#include "lib/run.h"

#include "lib/app_context.h"
#include "lib/command_dispatcher.h"
#include "lib/core_bridge.h"
#include "lib/setup_hook.h"
#include "lib/shared_app_state.h"
#include "net/runtime.h"
#include "shell/shell_app.h"
#include "util/quit_signal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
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
        shell::ShellApp::run(std::move(config), setup_app, std::move(commands), options);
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
