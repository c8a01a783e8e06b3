/*
 * Implements the dictation state machine's transition table and the text forms used in its log
 * lines and error messages. handle_event tests its rows in a fixed order against the current state
 * and the event's variant alternative. It then either stores and returns the new state, or returns
 * an invalid-transition error and leaves the state unchanged. debug_form, debug_quoted and
 * code_points only shape what is logged or returned as a message.
 */
#include "core/state_machine.h"

#include "log/logging.h"

#include <cstdio>
#include <optional>

namespace quillon {

namespace {

constexpr const char* kLogTarget = "quillon_lib::core::state_machine";

std::shared_ptr<spdlog::logger> log() {
    return logging::logger(kLogTarget);
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes and counts
// as one.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// The text between quotation marks, escaped so that a message stays on one line and readable.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        char buffer[16];
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
            out += buffer;
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the second block of control characters.
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned char>(text[++i]));
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// Merges several lambdas into one visitor for std::visit; the deduction guide below lets
// Overloaded{...} be written without template arguments.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string_view to_string(AppState state) {
    switch (state) {
    case AppState::Idle:
        return "idle";
    case AppState::Recording:
        return "recording";
    case AppState::Transcribing:
        return "transcribing";
    case AppState::Inputting:
        return "inputting";
    case AppState::Error:
        return "error";
    }
    // Reached only for a value outside the five enumerators.
    return "idle";
}

std::string StateEvent::debug_form() const {
    return std::visit(Overloaded{
                          [](const HotkeyPressed&) { return std::string("HotkeyPressed"); },
                          [](const TranscriptionCompleted& e) {
                              return "TranscriptionCompleted(" + debug_quoted(e.text) + ")";
                          },
                          [](const InputCompleted&) { return std::string("InputCompleted"); },
                          [](const Error& e) { return "Error(" + debug_quoted(e.message) + ")"; },
                      },
                      m_value);
}

StateMachine::StateMachine() {
    log()->info("StateMachine initialized");
}

// Because the rows are tried in order, the Error state turns any event, even another Error, into
// Idle, and an Error event moves every other state to Error. HotkeyPressed both starts a recording
// (Idle to Recording) and stops it (Recording to Transcribing).
Result<AppState> StateMachine::handle_event(StateEvent event) {
    const AppState from = m_current;
    std::optional<AppState> to;
    const auto& value = event.value();

    // The rows of the table, top to bottom; the first that matches wins.
    if (from == AppState::Error) {
        log()->warn("Recovering from error state to idle");
        to = AppState::Idle;
    } else if (std::holds_alternative<StateEvent::HotkeyPressed>(value) && from == AppState::Idle) {
        log()->info("Event: hotkey pressed, starting recording");
        to = AppState::Recording;
    } else if (std::holds_alternative<StateEvent::HotkeyPressed>(value) &&
               from == AppState::Recording) {
        log()->info("Event: hotkey pressed, stopping recording");
        to = AppState::Transcribing;
    } else if (auto* done = std::get_if<StateEvent::TranscriptionCompleted>(&value);
               done && from == AppState::Transcribing) {
        log()->info("Event: transcription complete ({} chars)", code_points(done->text));
        to = AppState::Inputting;
    } else if (std::holds_alternative<StateEvent::InputCompleted>(value) &&
               from == AppState::Inputting) {
        log()->info("Event: input complete, back to idle");
        to = AppState::Idle;
    } else if (auto* error = std::get_if<StateEvent::Error>(&value)) {
        log()->warn("Error event: {}", error->message);
        to = AppState::Error;
    }

    // No row matched: InputCompleted in Idle, for example, returns "Invalid transition: idle ->
    // InputCompleted" and the state stays Idle.
    if (!to) {
        std::string message =
            "Invalid transition: " + std::string(to_string(from)) + " -> " + event.debug_form();
        log()->warn("{}", message);
        return fail(std::move(message));
    }
    // Only a change is stored and logged; the reached state is returned either way.
    if (*to != from) {
        log()->debug("State: {} -> {}", to_string(from), to_string(*to));
        m_current = *to;
    }
    return *to;
}

// Sets Idle with no transition check; stop_recording uses it after refusing a too-short recording.
void StateMachine::reset() {
    m_current = AppState::Idle;
    log()->info("StateMachine reset to idle");
}

} // namespace quillon
