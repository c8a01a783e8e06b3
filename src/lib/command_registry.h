#pragma once

// The bridge's commands: one table of the 29 names with their page arguments and where they
// run, and the bodies that each commands file registers for its names. Until a body is
// registered, its command answers "Command {} is not implemented yet".
//
// Registering a body is one line in the file that defines it:
//   QUILLON_COMMAND_BODY(get_usage, [](const CommandArgs&, const CommandContext& c) { ... });

#include "core/app_handle.h"
#include "shell/reply_value.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillon {

struct SharedAppState;

enum class ArgType { Text, NullableText, Boolean, U64, TextList };
enum class RunMode { Sync, Async };

struct ArgSpec {
    std::string_view key; // the camelCase key in the page's arguments object
    ArgType type;
};

struct CommandSpec {
    std::string_view name;
    RunMode mode;
    std::vector<ArgSpec> args;
    bool needs_state = false; // takes the managed SharedAppState
};

// The page arguments of one call, checked against the command's ArgSpecs: every key of the
// spec is present with a value of its type (null for an absent nullable text).
class CommandArgs {
public:
    explicit CommandArgs(nlohmann::json values)
        : m_values(std::move(values)) {}
    std::string text(std::string_view key) const { return at(key).get<std::string>(); }
    std::optional<std::string> nullable_text(std::string_view key) const {
        const auto& v = at(key);
        return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
    }
    bool boolean(std::string_view key) const { return at(key).get<bool>(); }
    std::uint64_t u64(std::string_view key) const { return at(key).get<std::uint64_t>(); }
    std::vector<std::string> text_list(std::string_view key) const {
        return at(key).get<std::vector<std::string>>();
    }
    const nlohmann::json& json() const { return m_values; }

private:
    const nlohmann::json& at(std::string_view key) const { return m_values.at(std::string(key)); }
    nlohmann::json m_values;
};

// What the shell hands a command besides the page's arguments.
struct CommandContext {
    AppHandlePtr app;                      // `app` and `appHandle`
    std::shared_ptr<SharedAppState> state; // set for the commands that need it
};

// What a body answers goes to the page as JSON text made once (shell::ReplyValue). A body gives
// a plain JSON value, an ordered one (objects keep the order their keys were set in, as the
// records' replies must) or the text itself (a large list written straight from its record).
using CommandBody =
    std::function<Result<shell::ReplyValue>(const CommandArgs&, const CommandContext&)>;

// Wraps a body that answers Result<nlohmann::json>, Result<nlohmann::ordered_json> or
// Result<shell::ReplyValue>.
template <typename F>
CommandBody make_command_body(F body) {
    return [body = std::move(body)](const CommandArgs& args,
                                    const CommandContext& context) -> Result<shell::ReplyValue> {
        auto result = body(args, context);
        if (!result)
            return std::move(result).error();
        return shell::ReplyValue(std::move(result).value());
    };
}

// The table of every command, in the bridge's order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

class CommandRegistry {
public:
    static CommandRegistry& instance();
    // Sets the body of a listed command; false (and nothing set) for a name not in the table.
    bool set_body(std::string_view name, CommandBody body);
    template <typename F>
    requires(!std::is_convertible_v<F, CommandBody>) bool set_body(std::string_view name, F body) {
        return set_body(name, make_command_body(std::move(body)));
    }
    // The body of `name`, or one that answers "Command {} is not implemented yet".
    CommandBody body(std::string_view name) const;
    bool has_body(std::string_view name) const;

private:
    CommandRegistry() = default;
    struct Entry {
        std::string name;
        CommandBody body;
    };
    std::vector<Entry> m_bodies;
};

// Checks and completes the page's arguments for `spec`; the error names argument and command.
Result<CommandArgs> take_arguments(const CommandSpec& spec, const nlohmann::json& args);

} // namespace quillon

#define QUILLON_COMMAND_CONCAT_(a, b) a##b
#define QUILLON_COMMAND_CONCAT(a, b) QUILLON_COMMAND_CONCAT_(a, b)
#define QUILLON_COMMAND_BODY(name, ...)                                                            \
    [[maybe_unused]] static const bool QUILLON_COMMAND_CONCAT(quillon_command_body_, name) =       \
        ::quillon::CommandRegistry::instance().set_body(#name,                                     \
                                                        ::quillon::make_command_body(__VA_ARGS__))
