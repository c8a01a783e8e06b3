/*
 * Tests the app's state machine through its results and its exact log records. The fixture raises
 * the process-wide log level to debug, captures every record, and `lines` keeps only those from
 * the machine's target, in order. `at` drives a fresh machine along the same events the pipeline
 * uses, then clears the capture so that only the event under test is left. The tests cover several
 * things: each valid transition logs its event record and then a debug "State:" record, invalid
 * pairs fail and leave the state alone, the error state goes back to idle on any event, and reset
 * always goes to idle.
 */
#include "core/state_machine.h"
#include "log/logging.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quillon;
using Level = logging::Level;

namespace {

// The log target that `lines` filters on. Records from any other target, such as the logging or
// test code, are left out of the comparisons.
constexpr const char* kTarget = "quillon_lib::core::state_machine";

// Captures the machine's records at debug level, so that "State:" records are seen too.
class StateMachineTest : public ::testing::Test {
protected:
    // The level is global to the process, so SetUp saves it here and TearDown restores it
    // afterwards. Without that, tests that run later would inherit debug logging.
    void SetUp() override {
        m_level = logging::level();
        logging::set_level(Level::Debug);
        // Capture starts after the level is raised, so the debug "State:" records reach the sink
        // from the first event.
        capture = logging::start_capture();
    }
    void TearDown() override {
        // Capture stops before the level is restored, so nothing written at the restored level is
        // recorded.
        logging::stop_capture(capture);
        logging::set_level(m_level);
    }

    // The level and message of one record. The defaulted == lets whole vectors be compared with
    // EXPECT_EQ, so the count, the order and the level of the records all count.
    struct Line {
        Level level;
        std::string message;
        bool operator==(const Line&) const = default;
    };
    // Records come back in the order the capture holds them, so the comparisons below also check
    // that one record is written before another.
    std::vector<Line> lines() const {
        std::vector<Line> out;
        for (const auto& r : capture->records())
            if (r.target == kTarget)
                out.push_back({r.level, r.message});
        return out;
    }

    // A machine brought to `state` along the pipeline's own road; the records are cleared.
    StateMachine at(AppState state) {
        StateMachine m;
        // An ASSERT inside this lambda returns only from the lambda, so a rejected step does not
        // stop `at`. The EXPECT_EQ on the final state then reports it.
        auto step = [&](StateEvent e) { ASSERT_TRUE(m.handle_event(std::move(e))); };
        // Error is reached straight from idle by an Error event. The other states follow the
        // hotkey road: Idle, then Recording, then Transcribing, and then Inputting after a
        // TranscriptionCompleted.
        if (state == AppState::Error) {
            step(StateEvent::Error{"x"});
        } else if (state != AppState::Idle) {
            step(StateEvent::HotkeyPressed{});
            if (state != AppState::Recording) {
                step(StateEvent::HotkeyPressed{});
                if (state == AppState::Inputting)
                    step(StateEvent::TranscriptionCompleted{"t"});
            }
        }
        EXPECT_EQ(m.current(), state);
        // Clearing drops the "initialized" record and the road's own records, so each test sees
        // only the records of the event it sends.
        capture->clear();
        return m;
    }

    std::shared_ptr<logging::CaptureSink> capture;

private:
    Level m_level = Level::Info;
};

} // namespace

// No clear happens here, so the constructor's single info record is the only one the machine
// writes before any event.
TEST_F(StateMachineTest, StartsIdleAndSaysSo) {
    StateMachine m;
    EXPECT_EQ(m.current(), AppState::Idle);
    EXPECT_EQ(lines(), (std::vector<Line>{{Level::Info, "StateMachine initialized"}}));
}

// Each of the five states has a lowercase text form, and the "State:" and "Invalid transition:"
// records use it.
TEST(AppStateText, EveryStateHasItsTextForm) {
    struct Case {
        AppState state;
        const char* text;
    };
    for (auto c : {Case{AppState::Idle, "idle"}, Case{AppState::Recording, "recording"},
                   Case{AppState::Transcribing, "transcribing"},
                   Case{AppState::Inputting, "inputting"}, Case{AppState::Error, "error"}})
        EXPECT_EQ(to_string(c.state), c.text);
}

// Each case starts from a fresh machine at its `from` state. It then expects the event's own
// record first, followed by the debug state record.
TEST_F(StateMachineTest, ValidTransitionsWriteTheirRecordBeforeTheStateRecord) {
    struct Case {
        AppState from;
        // A factory rather than a stored event, so each iteration builds a new event that
        // handle_event can take by move.
        std::function<StateEvent()> event;
        AppState to;
        Line record;
    };
    const Case cases[] = {
        {AppState::Idle,
         [] { return StateEvent::HotkeyPressed{}; },
         AppState::Recording,
         {Level::Info, "Event: hotkey pressed, starting recording"}},
        {AppState::Recording,
         [] { return StateEvent::HotkeyPressed{}; },
         AppState::Transcribing,
         {Level::Info, "Event: hotkey pressed, stopping recording"}},
        // Three characters in nine bytes count as three.
        {AppState::Transcribing,
         [] { return StateEvent::TranscriptionCompleted{"中文字"}; },
         AppState::Inputting,
         {Level::Info, "Event: transcription complete (3 chars)"}},
        {AppState::Inputting,
         [] { return StateEvent::InputCompleted{}; },
         AppState::Idle,
         {Level::Info, "Event: input complete, back to idle"}},
        {AppState::Idle,
         [] { return StateEvent::Error{"boom"}; },
         AppState::Error,
         {Level::Warn, "Error event: boom"}},
        {AppState::Transcribing,
         [] { return StateEvent::Error{"lost {braces}"}; },
         AppState::Error,
         {Level::Warn, "Error event: lost {braces}"}},
    };
    for (const auto& c : cases) {
        StateMachine m = at(c.from);
        auto result = m.handle_event(c.event());
        // On failure the result carries a message, and it is printed to show why the machine
        // refused a transition this case expects to be valid.
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(*result, c.to);
        EXPECT_EQ(m.current(), c.to);
        // For example, Idle with HotkeyPressed gives "State: idle -> recording".
        std::string state_line =
            "State: " + std::string(to_string(c.from)) + " -> " + std::string(to_string(c.to));
        EXPECT_EQ(lines(), (std::vector<Line>{c.record, {Level::Debug, state_line}}))
            << c.record.message;
    }
}

// From Error, every event kind, including a further Error, leads to Idle. Each writes a warn
// record and then the debug state record.
TEST_F(StateMachineTest, ErrorStateRecoversToIdleOnAnyEvent) {
    const std::function<StateEvent()> events[] = {
        [] { return StateEvent::HotkeyPressed{}; },
        [] { return StateEvent::TranscriptionCompleted{"x"}; },
        [] { return StateEvent::InputCompleted{}; },
        [] { return StateEvent::Error{"again"}; },
    };
    for (const auto& event : events) {
        StateMachine m = at(AppState::Error);
        auto result = m.handle_event(event());
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, AppState::Idle);
        EXPECT_EQ(lines(), (std::vector<Line>{{Level::Warn, "Recovering from error state to idle"},
                                              {Level::Debug, "State: error -> idle"}}));
    }
}

// Invalid pairs return a failure whose message names the state's text form and the event's debug
// form. The state stays as it was, and the only record is a warning with that same text.
TEST_F(StateMachineTest, InvalidPairsFailWithTheDebugFormAndKeepTheState) {
    struct Case {
        AppState from;
        std::function<StateEvent()> event;
        const char* message;
    };
    const Case cases[] = {
        {AppState::Idle, [] { return StateEvent::InputCompleted{}; },
         "Invalid transition: idle -> InputCompleted"},
        {AppState::Recording, [] { return StateEvent::TranscriptionCompleted{"hello"}; },
         "Invalid transition: recording -> TranscriptionCompleted(\"hello\")"},
        {AppState::Transcribing, [] { return StateEvent::HotkeyPressed{}; },
         "Invalid transition: transcribing -> HotkeyPressed"},
        {AppState::Transcribing, [] { return StateEvent::InputCompleted{}; },
         "Invalid transition: transcribing -> InputCompleted"},
        {AppState::Inputting, [] { return StateEvent::HotkeyPressed{}; },
         "Invalid transition: inputting -> HotkeyPressed"},
        {AppState::Idle,
         [] { return StateEvent::TranscriptionCompleted{"say \"hi\"\\\n\t\x01\x7f é"}; },
         "Invalid transition: idle -> TranscriptionCompleted(\"say \\\"hi\\\"\\\\\\n\\t\\u{1}"
         "\\u{7f} é\")"},
    };
    for (const auto& c : cases) {
        StateMachine m = at(c.from);
        auto result = m.handle_event(c.event());
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.message(), c.message);
        // A refused event leaves the machine where `at` put it.
        EXPECT_EQ(m.current(), c.from);
        // A single warning and no "State:" record, because no transition happened.
        EXPECT_EQ(lines(), (std::vector<Line>{{Level::Warn, c.message}}));
    }
}

// The debug form quotes and escapes the Error payload as it does for TranscriptionCompleted, and
// unit events have no parentheses.
TEST_F(StateMachineTest, DebugFormOfErrorEventsIsQuotedToo) {
    EXPECT_EQ(StateEvent(StateEvent::Error{"a \"b\""}).debug_form(), "Error(\"a \\\"b\\\"\")");
    EXPECT_EQ(StateEvent(StateEvent::HotkeyPressed{}).debug_form(), "HotkeyPressed");
}

// Reset from Idle still writes its info record, and it writes no "State:" record from any state.
TEST_F(StateMachineTest, ResetGoesIdleFromEveryStateAndAlwaysSaysSo) {
    for (auto state : {AppState::Idle, AppState::Recording, AppState::Transcribing,
                       AppState::Inputting, AppState::Error}) {
        StateMachine m = at(state);
        m.reset();
        EXPECT_EQ(m.current(), AppState::Idle);
        EXPECT_EQ(lines(), (std::vector<Line>{{Level::Info, "StateMachine reset to idle"}}));
    }
}
