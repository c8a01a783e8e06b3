#pragma once

// Matches a page's call to a command of the table, takes its arguments, runs it (in place for
// synchronous commands, as a task for asynchronous ones) and answers exactly once.

#include "lib/async_runner.h"
#include "lib/command_registry.h"
#include "shell/command_resolver.h"

#include <functional>
#include <string>

namespace quillon {

class CommandDispatcher {
public:
    // How the dispatcher reaches the application at the time of a call.
    using ContextSource = std::function<CommandContext()>;

    explicit CommandDispatcher(AsyncRunner async = run_async_command)
        : m_async(std::move(async)) {}

    // False when `command` is not in the table: the caller then answers "Command {} not found".
    bool dispatch(const std::string& command, const nlohmann::json& args,
                  const ContextSource& context, shell::CommandResolver resolver) const;

private:
    AsyncRunner m_async;
};

} // namespace quillon
