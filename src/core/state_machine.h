#pragma once

// Where the one dictation pipeline stands: idle, capturing audio, waiting for the transcript,
// pasting it, or failed. A plain value without a lock of its own: its owner keeps it behind a
// mutex and holds that mutex across each call, so that the check and the change are one step.

#include "util/result.h"

#include <string>
#include <string_view>
#include <variant>

namespace quillon {

enum class AppState { Idle, Recording, Transcribing, Inputting, Error };

// "idle", "recording", "transcribing", "inputting", "error": what logs and "state_changed" carry.
std::string_view to_string(AppState state);

class StateEvent {
public:
    struct HotkeyPressed {};
    struct TranscriptionCompleted {
        std::string text;
    };
    struct InputCompleted {};
    struct Error {
        std::string message;
    };
    using Variant = std::variant<HotkeyPressed, TranscriptionCompleted, InputCompleted, Error>;

    StateEvent(HotkeyPressed e)
        : m_value(e) {}
    StateEvent(TranscriptionCompleted e)
        : m_value(std::move(e)) {}
    StateEvent(InputCompleted e)
        : m_value(e) {}
    StateEvent(Error e)
        : m_value(std::move(e)) {}

    const Variant& value() const { return m_value; }

    // HotkeyPressed, InputCompleted, TranscriptionCompleted("text"), Error("message"): the
    // payload quoted, with quotation marks, backslashes and control characters escaped.
    std::string debug_form() const;

private:
    Variant m_value;
};

class StateMachine {
public:
    // Starts in Idle.
    StateMachine();

    // Applies one event. Gives the new state, or the invalid-transition message (state unchanged).
    Result<AppState> handle_event(StateEvent event);

    // Back to Idle from any state; never fails.
    void reset();

    AppState current() const { return m_current; }

private:
    AppState m_current = AppState::Idle;
};

} // namespace quillon
