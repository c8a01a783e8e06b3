/*
 * Answers a page's command call. dispatch looks the name up in the command table and checks that
 * the application state exists when the command needs it. It then checks the arguments and runs
 * the registered body, either at once or through the async runner. run_and_answer turns the body's
 * result or a thrown std::exception into one resolve or reject.
 */
#include "lib/command_dispatcher.h"

#include "log/logging.h"

#include <exception>
#include <fmt/format.h>

namespace quillon {
namespace {

void run_and_answer(const CommandSpec& spec, const CommandArgs& args, const CommandContext& context,
                    const shell::CommandResolver& resolver) {
    // A command with no registered body gets the registry's placeholder, which fails with a
    // not-implemented message.
    CommandBody body = CommandRegistry::instance().body(spec.name);
    try {
        auto result = body(args, context);
        if (result)
            resolver.resolve(std::move(result).value());
        else
            resolver.reject(result.message());
    } catch (const std::exception& error) {
        logging::logger("quillon_lib")->error("Command {} failed: {}", spec.name, error.what());
        resolver.reject(fmt::format("Command {} failed: {}", spec.name, error.what()));
    }
}

} // namespace

bool CommandDispatcher::dispatch(const std::string& command, const nlohmann::json& args,
                                 const ContextSource& context_source,
                                 shell::CommandResolver resolver) const {
    const CommandSpec* spec = find_command(command);
    if (!spec)
        return false;
    // Without a context source the command gets an empty context, so a command that needs state is
    // rejected just below.
    CommandContext context = context_source ? context_source() : CommandContext{};
    if (spec->needs_state && !context.state) {
        resolver.reject(fmt::format("Command {} cannot run before start-up is complete", command));
        return true;
    }
    // Arguments are checked where the command runs, so an async command's caller never waits.
    auto check_and_run = [spec, args, context, resolver] {
        auto taken = take_arguments(*spec, args);
        if (!taken)
            resolver.reject(taken.message());
        else
            run_and_answer(*spec, *taken, context, resolver);
    };
    if (spec->mode == RunMode::Sync)
        check_and_run();
    else
        m_async(std::string(spec->name), std::move(check_and_run));
    return true;
}

} // namespace quillon
