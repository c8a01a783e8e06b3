#include "lib/run.h"

#include "lib/app_context.h"
#include "lib/command_dispatcher.h"
#include "lib/setup_hook.h"
#include "lib/shared_app_state.h"
#include "shell/shell_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string_view>

namespace quillon {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<shell::ShellConfig> config;
    std::string error;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->config = build_app_context();
    } catch (const std::exception& error) {
        job->error = error.what();
    } catch (...) {
        job->error = "unknown error";
    }
    return nullptr;
}

// The context is built on a thread of its own with a large stack, as its construction needs.
shell::ShellConfig build_context_on_large_stack() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(101);
    }
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    if (!job.config) {
        std::fprintf(stderr, "Failed to create the generated application context: %s\n",
                     job.error.c_str());
        std::exit(101);
    }
    return std::move(*job.config);
}

} // namespace

int run(int argc, char** argv) {
    shell::RunOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            options.automation = true;

    shell::ShellConfig config = build_context_on_large_stack();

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
    return shell::ShellApp::run(std::move(config), setup_app, std::move(commands), options);
}

} // namespace quillon
