#include "core_fixture.h"

#include <fmt/format.h>

namespace quillon::testing {
namespace {

using Names = std::vector<std::string>;

Names without(const Names& names, const std::set<std::string>& dropped) {
    Names out;
    for (const auto& n : names)
        if (!dropped.count(n))
            out.push_back(n);
    return out;
}

using CoreRecording = CoreFixture;

TEST_F(CoreRecording, HotkeyBeforeReadyIsIgnored) {
    auto app = QuillonApp::create();
    ASSERT_TRUE(hotkey(*app));
    EXPECT_TRUE(capture->contains("App not ready, ignoring hotkey"));
    EXPECT_EQ(app->current_state(), AppState::Idle);
    EXPECT_TRUE(handle->events().empty());
}

TEST_F(CoreRecording, RecorderThatCannotOpenGivesOneErrorAndNoReady) {
    audio_service = std::make_shared<FakeAudioService>(); // no device at all
    auto app = make_app(/*expect_ready=*/false);
    ASSERT_TRUE(handle->wait_for("error"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(errors().size(), 1u);
    auto names = handle->event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "ready"), 0);
    EXPECT_FALSE(app->is_ready());
    ASSERT_TRUE(hotkey(*app));
    EXPECT_TRUE(capture->contains("App not ready, ignoring hotkey"));
}

TEST_F(CoreRecording, ADictationWalksTheStatesPastesAndCounts) {
    speech.set_behaviour(transcript_is("samples:{samples}"));
    input_world->clipboard = "earlier";
    auto app = make_app();
    handle->clear();

    ASSERT_TRUE(hotkey(*app));
    EXPECT_EQ(app->current_state(), AppState::Recording);
    auto start = without(handle->event_names(), {"ws_status", "audio_data"});
    ASSERT_EQ(start, (Names{"state_changed", "recording_reset"}));
    EXPECT_EQ(handle->events()[0].payload, "recording");
    EXPECT_EQ(handle->window_log(), (Names{"show recording"}));

    speak(1.0);
    ASSERT_TRUE(hotkey(*app));
    ASSERT_TRUE(handle->wait_for("history_updated"));
    EXPECT_EQ(app->current_state(), AppState::Idle);

    auto all = without(handle->event_names(), {"ws_status", "audio_data"});
    EXPECT_EQ(all,
              (Names{"state_changed", "recording_reset", "state_changed", "transcription_result",
                     "state_changed", "state_changed", "usage_updated", "history_updated"}));
    std::vector<std::string> states;
    for (const auto& e : handle->events())
        if (e.name == "state_changed")
            states.push_back(e.payload.get<std::string>());
    EXPECT_EQ(states, (Names{"recording", "transcribing", "inputting", "idle"}));

    // One second at 48 kHz reaches the service as 16,000 samples: nothing lost on the way.
    const std::string transcript = "samples:16000";
    for (const auto& e : handle->events()) {
        if (e.name == "transcription_result") {
            EXPECT_EQ(e.payload, transcript);
        }
    }
    EXPECT_EQ(handle->window_log(), (Names{"show recording", "hide recording"}));
    EXPECT_EQ(input_world->clipboard_text(), "earlier");
    auto actions = input_world->actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "set text \"" + transcript + "\""),
              actions.end());

    auto entries = history::newest_first(history_path(handle.get()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, transcript);
    EXPECT_EQ(entries[0].durationSecs, 1.0);
    auto stats = UsageStats::load_from_file(usage_path(handle.get()));
    EXPECT_EQ(stats.totalTranscriptions, 1u);
    EXPECT_EQ(stats.totalCharacters, transcript.size());
}

TEST_F(CoreRecording, ATooShortRecordingIsRefusedAndEndsItsOwnSession) {
    speech.set_behaviour(transcript_is("samples:{samples}"));
    auto app = make_app();
    handle->clear();
    ASSERT_TRUE(hotkey(*app));
    speak(0.2);
    ASSERT_TRUE(hotkey(*app));
    EXPECT_EQ(app->current_state(), AppState::Idle);
    EXPECT_EQ(errors(), (Names{"Recording too short (0.20s)"}));
    auto names = without(handle->event_names(), {"ws_status", "audio_data"});
    EXPECT_EQ(names, (Names{"state_changed", "recording_reset", "error", "state_changed"}));
    EXPECT_EQ(handle->events().back().payload, "idle");
    EXPECT_EQ(handle->window_log(), (Names{"show recording", "hide recording"}));
    EXPECT_TRUE(capture->contains("Recording too short (0.20s), ignoring"));

    // The refused recording's session ends promptly and hands its connection back; the next
    // recording is transcribed from its own audio alone, over that same connection.
    ASSERT_TRUE(wait_session_ended(*app));
    dictate(*app, 0.5);
    std::string transcript;
    for (const auto& e : handle->events())
        if (e.name == "transcription_result")
            transcript = e.payload.get<std::string>();
    EXPECT_EQ(transcript, "samples:8000");
    std::string last_take;
    for (const auto& m : capture->messages())
        if (m.rfind("WS stream task: ", 0) == 0)
            last_take = m;
    EXPECT_EQ(last_take, "WS stream task: using pre-established connection");
}

TEST_F(CoreRecording, WholeSecondsRoundHalfAwayFromZero) {
    auto app = make_app();
    for (double seconds : {0.3, 0.4, 0.5, 1.49, 2.5})
        dictate(*app, seconds);
    auto entries = history::newest_first(history_path(handle.get()));
    std::vector<double> durations;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        durations.push_back(it->durationSecs);
    EXPECT_EQ(durations, (std::vector<double>{0, 0, 1, 1, 3}));
}

// Usage counts characters, not bytes: four Chinese characters are twelve bytes of UTF-8.
TEST_F(CoreRecording, UsageCountsTheCharactersOfTheTranscript) {
    const std::string transcript = "你好世界";
    speech.set_behaviour(transcript_is(transcript));
    auto app = make_app();
    dictate(*app, 0.5);
    EXPECT_EQ(UsageStats::load_from_file(usage_path(handle.get())).totalCharacters, 4u);
    auto entries = history::newest_first(history_path(handle.get()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, transcript);
    EXPECT_TRUE(capture->contains("Typing via clipboard: 4 chars"));
}

TEST_F(CoreRecording, HotkeysWhileBusyAreRefusedAndForgotten) {
    speech.set_behaviour(result_reply(Reply::Normal, {}, std::chrono::milliseconds(600)));
    auto app = make_app();
    handle->clear();
    ASSERT_TRUE(hotkey(*app));
    speak(0.5);
    ASSERT_TRUE(hotkey(*app));
    EXPECT_EQ(app->current_state(), AppState::Transcribing);
    ASSERT_TRUE(hotkey(*app)); // a press while transcribing
    EXPECT_TRUE(capture->contains("Cannot handle hotkey in state transcribing"));
    ASSERT_TRUE(handle->wait_for("history_updated"));
    // The refused event is not replayed: the page's next toggle starts a recording of its own.
    ASSERT_TRUE(hotkey(*app));
    EXPECT_EQ(app->current_state(), AppState::Recording);
}

// The user starts the next sentence while the last one is still being transcribed: the press is
// refused, and its release, arriving once the core is idle again, must not start a recording.
// Started there, every later recording would run from a release to the next press.
TEST_F(CoreRecording, TheReleaseOfARefusedPressStartsNothing) {
    speech.set_behaviour(result_reply(Reply::Normal, {}, std::chrono::milliseconds(600)));
    auto app = make_app();
    handle->clear();
    ASSERT_TRUE(hotkey(*app, HotkeyAction::Press));
    speak(0.5);
    ASSERT_TRUE(hotkey(*app, HotkeyAction::Release));
    ASSERT_EQ(app->current_state(), AppState::Transcribing);
    ASSERT_TRUE(hotkey(*app, HotkeyAction::Press));
    EXPECT_TRUE(capture->contains("Cannot handle hotkey in state transcribing"));
    ASSERT_TRUE(handle->wait_for("history_updated"));
    ASSERT_TRUE(wait_idle(*app));

    capture->clear();
    ASSERT_TRUE(hotkey(*app, HotkeyAction::Release));
    EXPECT_EQ(app->current_state(), AppState::Idle);
    EXPECT_FALSE(capture->contains("Starting recording..."));
    EXPECT_TRUE(capture->contains("Hotkey released in state idle, no recording to stop"));
    // The next press dictates as usual, and its release ends it.
    ASSERT_TRUE(hotkey(*app, HotkeyAction::Press));
    EXPECT_EQ(app->current_state(), AppState::Recording);
    speak(0.5);
    ASSERT_TRUE(hotkey(*app, HotkeyAction::Release));
    EXPECT_EQ(app->current_state(), AppState::Transcribing);
    ASSERT_TRUE(handle->wait_for("history_updated"));
}

// In Idle only a press or the page's toggle starts; in Recording any event stops, so a recording
// started from the page ends with either edge of the hot key.
TEST_F(CoreRecording, WhichEventsStartAndWhichStop) {
    struct Case {
        HotkeyAction first;
        AppState after_first;
        HotkeyAction second; // only when the first one started a recording
    };
    const Case cases[] = {
        {HotkeyAction::Press, AppState::Recording, HotkeyAction::Release},
        {HotkeyAction::Toggle, AppState::Recording, HotkeyAction::Toggle},
        {HotkeyAction::Toggle, AppState::Recording, HotkeyAction::Press},
        {HotkeyAction::Toggle, AppState::Recording, HotkeyAction::Release},
        {HotkeyAction::Release, AppState::Idle, {}},
    };
    auto app = make_app();
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("first {}, second {}", static_cast<int>(c.first),
                                 static_cast<int>(c.second)));
        handle->clear();
        ASSERT_TRUE(hotkey(*app, c.first));
        EXPECT_EQ(app->current_state(), c.after_first);
        if (c.after_first != AppState::Recording) {
            EXPECT_EQ(without(handle->event_names(), {"ws_status"}), Names{});
            continue;
        }
        speak(0.5);
        ASSERT_TRUE(hotkey(*app, c.second));
        EXPECT_EQ(app->current_state(), AppState::Transcribing);
        ASSERT_TRUE(handle->wait_for("history_updated"));
        ASSERT_TRUE(wait_idle(*app));
    }
}

TEST_F(CoreRecording, AFailedStartEmitIsTheError) {
    auto app = make_app();
    handle->set_fail_emit(true);
    auto result = hotkey(*app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to emit event: emit failed");
    EXPECT_EQ(app->current_state(), AppState::Recording);
}

struct FailureCase {
    const char* name;
    SpeechService::Behaviour behaviour;
    std::string message;
};

class TranscriptionFailure : public CoreFixture,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TranscriptionFailure, ReachesTheUserAndResetsToIdle) {
    const auto& param = GetParam();
    speech.set_behaviour(param.behaviour);
    auto app = make_app();
    dictate(*app, 0.5, "error");
    ASSERT_TRUE(handle->wait_for("state_changed", "idle"));
    EXPECT_TRUE(wait_idle(*app));
    EXPECT_EQ(errors(), (Names{"Transcription failed: " + param.message}));
    EXPECT_TRUE(wait_hidden());
    EXPECT_FALSE(std::filesystem::exists(history_path(handle.get())));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TranscriptionFailure,
    ::testing::Values(
        FailureCase{"EmptyTranscript", transcript_is("  \n "), "Backend returned empty transcript"},
        FailureCase{"ServiceError", result_reply(Reply::Error, "boom"), "WS result channel closed"},
        FailureCase{"NeverReady", ready_reply(Reply::Never), "WS session not ready"},
        FailureCase{"LateTranscript",
                    result_reply(Reply::Normal, {}, std::chrono::milliseconds(3000)),
                    "WS transcript timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

// The service answers "ready" only after the transcription step gave up waiting for it. That
// late "ready" lands either before the user dictates again or while the next recording runs;
// either way the next dictation pastes its own transcript, and the first conversation gets no
// sample of the next recording.
struct LateReady {
    const char* name;
    bool during_next_recording;
};

class LateReadyOfAGivenUpSession : public CoreFixture,
                                   public ::testing::WithParamInterface<LateReady> {
protected:
    std::size_t readies() const {
        std::size_t count = 0;
        for (const auto& m : capture->messages())
            count += m.rfind("[WS stream] received ready in ", 0) == 0;
        return count;
    }

    template <typename F>
    static bool eventually(F done, std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

TEST_P(LateReadyOfAGivenUpSession, NeverLandsInTheNextDictation) {
    const bool during = GetParam().during_next_recording;
    // The step waits 1.5 s for the handle; this "ready" comes 2 s after that.
    Behaviour slow = transcript_is("samples:{samples}");
    slow.ready.delay = std::chrono::milliseconds(3500);
    speech.set_behaviour(slow);
    auto app = make_app();

    dictate(*app, 0.5, "error");
    EXPECT_EQ(errors(), (Names{"Transcription failed: WS session not ready"}));
    ASSERT_TRUE(wait_idle(*app));
    speech.set_behaviour(transcript_is("samples:{samples}")); // the next one is ready at once

    if (!during) {
        // Its pump has taken the first recording's own audio before the next press.
        ASSERT_TRUE(eventually([&] {
            return capture->contains(
                "[timing] Poll loop final drain done, sent 24000samples total");
        }));
    }
    handle->clear();
    ASSERT_EQ(readies(), during ? 0u : 1u) << "the late ready came at the wrong moment";
    ASSERT_TRUE(hotkey(*app));
    speak(1.0);
    if (during) {
        ASSERT_TRUE(eventually([&] { return readies() == 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a pump would have run
    }
    speak(0.5);
    ASSERT_TRUE(hotkey(*app));
    ASSERT_TRUE(handle->wait_for("history_updated"));

    // 1.5 s at 48 kHz reach the service as 24,000 samples at 16 kHz: all of them, in its own
    // conversation.
    const std::string own = "samples:24000";
    EXPECT_TRUE(handle->wait_for("transcription_result", own, std::chrono::milliseconds(0)));
    auto actions = input_world->actions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "set text \"" + own + "\""), actions.end());
    EXPECT_TRUE(errors().empty());

    // The first conversation: its start, its own audio if the pump ran before the next press,
    // nothing of the next recording, and its end message, so the connection can be reused.
    ASSERT_TRUE(wait_session_ended(*app));
    int first = 0;
    for (const auto& f : speech.frames())
        if (f.kind == SpeechService::Frame::Kind::Text &&
            f.data.find(R"("type":"start")") != std::string::npos) {
            first = f.connection;
            break;
        }
    // Up to its end message only: the connection it returned to standby may carry the next
    // recording's conversation after it.
    std::size_t first_audio = 0;
    std::vector<std::string> first_texts;
    for (const auto& f : speech.frames_of(first)) {
        if (f.kind == SpeechService::Frame::Kind::Binary)
            first_audio += f.data.size();
        else if (f.kind == SpeechService::Frame::Kind::Text)
            first_texts.push_back(f.data);
        if (f.kind == SpeechService::Frame::Kind::Text && f.data == R"({"type":"end"})")
            break;
    }
    EXPECT_EQ(first_audio, during ? 0u : 8000u * 2);
    ASSERT_EQ(first_texts.size(), 2u);
    EXPECT_EQ(first_texts[1], R"({"type":"end"})");
    EXPECT_TRUE(capture->contains("[WS stream] reply for a discarded recording dropped"));
    for (const auto& m : capture->messages())
        EXPECT_EQ(m.rfind("WS stream task failed", 0), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(Moments, LateReadyOfAGivenUpSession,
                         ::testing::Values(LateReady{"BeforeTheNextRecording", false},
                                           LateReady{"DuringTheNextRecording", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreRecording, AFailedPasteIsReportedAndNothingIsCounted) {
    input_world->failures.key_action = "click v";
    auto app = make_app();
    dictate(*app, 0.5, "error");
    ASSERT_TRUE(handle->wait_for("state_changed", "idle"));
    auto errs = errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].rfind("Transcription failed: ", 0), 0u);
    EXPECT_TRUE(input_world->keys_down().empty());
    EXPECT_FALSE(std::filesystem::exists(usage_path(handle.get())));
}

} // namespace
} // namespace quillon::testing
