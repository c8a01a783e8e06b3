/*
 * Holds the fixed table of commands the pages may call, with each command's run mode and typed
 * arguments, and the registry of bodies that implement them. take_arguments checks a call's JSON
 * against a command's argument list and builds the object its body receives. type_name and
 * expected_name word its errors. Bodies can be registered only for names in the table, and asking
 * for a name with no body gives a placeholder that fails.
 */
#include "lib/command_registry.h"

#include <fmt/format.h>

namespace quillon {
namespace {

// Describes a value for error messages, with the number wording chosen to say why a U64 argument
// was refused.
const char* type_name(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::number_float: {
        // The reader holds integers up to 64 bits; a whole number beyond that arrives as a float
        // (every float that large is whole), and is no fraction.
        const double number = value.get<double>();
        // For example, 1e20 is at least 2^64 and reads as out of range, -1e19 reads as negative,
        // and 2.5 or -2.5 as fractional.
        if (number >= 0x1p64)
            return "a number out of range";
        if (number <= -0x1p63)
            return "a negative number";
        return "a fractional number";
    }
    case nlohmann::json::value_t::number_integer:
        // Only signed integers reach this case; unsigned ones fall to the default.
        return value.get<std::int64_t>() < 0 ? "a negative number" : "a number";
    default:
        return "a number";
    }
}

const char* expected_name(ArgType type) {
    switch (type) {
    case ArgType::Text:
        return "a string";
    case ArgType::NullableText:
        return "a string or null";
    case ArgType::Boolean:
        return "a boolean";
    case ArgType::U64:
        return "an unsigned 64-bit integer";
    case ArgType::TextList:
        return "an array of strings";
    }
    return "a value";
}

bool fits(ArgType type, const nlohmann::json& value) {
    switch (type) {
    case ArgType::Text:
        return value.is_string();
    case ArgType::NullableText:
        return value.is_string() || value.is_null();
    case ArgType::Boolean:
        return value.is_boolean();
    case ArgType::U64:
        // The reader stores non-negative integers as unsigned. The signed branch also takes a
        // non-negative value held as signed, while negative values and floats are refused.
        return value.is_number_unsigned() ||
               (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case ArgType::TextList:
        if (!value.is_array())
            return false;
        // An empty array fits.
        for (const auto& item : value)
            if (!item.is_string())
                return false;
        return true;
    }
    return false;
}

} // namespace

const std::vector<CommandSpec>& command_table() {
    using A = ArgType;
    // Built once on first use and never changed, so the pointers that find_command returns stay
    // valid for the whole run. A repeated name would be hidden behind its first entry.
    static const std::vector<CommandSpec> table = {
        {"get_current_state", RunMode::Sync, {}, true},
        {"get_ws_status", RunMode::Sync, {}, true},
        {"trigger_hotkey", RunMode::Sync, {}, true},
        {"open_url", RunMode::Sync, {{"url", A::Text}}},
        {"set_hotkey", RunMode::Sync, {{"hotkey", A::Text}}},
        {"get_settings", RunMode::Sync, {}},
        {"set_stt_engine", RunMode::Sync, {{"engine", A::Text}}},
        {"set_post_process", RunMode::Sync, {{"enabled", A::Boolean}}},
        {"set_prompt_words", RunMode::Sync, {{"words", A::TextList}}},
        {"set_translate_to", RunMode::Sync, {{"lang", A::NullableText}}},
        {"set_history_retention", RunMode::Sync, {{"retention", A::Text}}},
        {"logout_user", RunMode::Sync, {}},
        {"get_history", RunMode::Sync, {}},
        {"delete_history_entry", RunMode::Sync, {{"id", A::U64}}},
        {"clear_history", RunMode::Sync, {}},
        {"get_usage", RunMode::Sync, {}},
        {"list_audio_devices", RunMode::Sync, {}},
        {"get_audio_device", RunMode::Sync, {}},
        {"set_audio_device", RunMode::Sync, {{"device", A::NullableText}}, true},
        {"start_mic_monitor", RunMode::Sync, {}, true},
        {"stop_mic_monitor", RunMode::Sync, {}, true},
        {"request_otp", RunMode::Async, {{"phone", A::Text}}},
        {"verify_otp", RunMode::Async, {{"phone", A::Text}, {"code", A::Text}}},
        {"get_user_info", RunMode::Async, {}},
        {"fetch_vocabulary", RunMode::Async, {}},
        {"push_vocabulary", RunMode::Async, {{"words", A::TextList}}},
        {"start_desktop_auth", RunMode::Async, {}},
        {"cancel_desktop_auth", RunMode::Sync, {}},
        {"check_for_updates", RunMode::Async, {}},
    };
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    // Exact, case-sensitive match.
    for (const auto& spec : command_table())
        if (spec.name == name)
            return &spec;
    return nullptr;
}

CommandRegistry& CommandRegistry::instance() {
    static CommandRegistry registry;
    return registry;
}

// Names outside the table and empty bodies are refused. Registering a name again replaces its
// body, so each name has at most one entry.
bool CommandRegistry::set_body(std::string_view name, CommandBody body) {
    if (!find_command(name) || !body)
        return false;
    for (auto& entry : m_bodies)
        if (entry.name == name) {
            entry.body = std::move(body);
            return true;
        }
    m_bodies.push_back({std::string(name), std::move(body)});
    return true;
}

bool CommandRegistry::has_body(std::string_view name) const {
    for (const auto& entry : m_bodies)
        if (entry.name == name)
            return true;
    return false;
}

// Returns a copy of the body, so a later set_body does not change a call already under way.
CommandBody CommandRegistry::body(std::string_view name) const {
    for (const auto& entry : m_bodies)
        if (entry.name == name)
            return entry.body;
    // The name is copied into the placeholder because the view may not outlive this call.
    return [name = std::string(name)](const CommandArgs&,
                                      const CommandContext&) -> Result<shell::ReplyValue> {
        return fail(fmt::format("Command {} is not implemented yet", name));
    };
}

Result<CommandArgs> take_arguments(const CommandSpec& spec, const nlohmann::json& args) {
    // Null arguments pass only for commands without arguments. For example, get_history with null
    // passes, while open_url with null fails with "expected an object, got null".
    if (!args.is_object() && !(args.is_null() && spec.args.empty()))
        return fail(fmt::format("Invalid arguments for command {}: expected an object, got {}",
                                spec.name, type_name(args)));
    nlohmann::json taken = nlohmann::json::object();
    for (const auto& arg : spec.args) {
        std::string key(arg.key);
        // A missing NullableText argument is taken as null, and any other missing argument fails.
        // Keys the command does not list never reach the result.
        if (!args.contains(key)) {
            if (arg.type == ArgType::NullableText) {
                taken[key] = nullptr;
                continue;
            }
            return fail(fmt::format("Missing argument {} for command {}", key, spec.name));
        }
        const auto& value = args.at(key);
        if (!fits(arg.type, value))
            return fail(fmt::format("Invalid argument {} for command {}: expected {}, got {}", key,
                                    spec.name, expected_name(arg.type), type_name(value)));
        // Values are copied as they are; the body reads them with the type checked here.
        taken[key] = value;
    }
    return CommandArgs(std::move(taken));
}

} // namespace quillon
