/*
 * Tests the streaming session task end to end against the local speech service. Each session takes
 * a standby connection or opens a fresh one, sends the start message, waits for ready, publishes a
 * handle in the core's slot, and streams audio from the shared buffer until the stop signal is
 * raised and the queue closes. It then sends the end message and waits for the transcript. The
 * transcript is delivered on the handle's result channel, and the connection goes back to standby.
 * Further tests cover failures at each stage, the replacement of a dead standby, recordings
 * discarded before or after ready, and a transcription step that takes only its own recording's
 * handle.
 */
#include "streaming_rig.h"

#include <algorithm>

namespace quillon::streaming_test {
namespace {

using Kind = Service::Frame::Kind;

// An empty subclass, so these tests get their own suite name.
class StreamingSession : public StreamingRig {};

// The full happy path, with no standby present, so the session opens its own connection.
TEST_F(StreamingSession, StreamsARecordingAndReturnsTheConnectionToStandby) {
    start_service();
    AppSettings settings;
    settings.prompt_words = {"Quillon"};
    settings.post_process = true;
    settings.desktop_token = "secret-token";
    auto before = tone(4800);
    // Samples already in the buffer before the session starts are sent as well, so the session
    // streams from the buffer's beginning: 4800 plus 3200 gives 8000 samples, or 16000 bytes.
    add_samples(before);

    start_session(settings);
    auto handle = take_handle();
    ASSERT_TRUE(handle);
    auto during = tone(3200, 1.0f);
    add_samples(during);
    core.stop_signal->raise(); // the stop path, after the recorder stopped
    auto result = finish(*handle);
    ASSERT_EQ(result.status, ResultChannel::Status::Value);
    // The received value is itself a Result. It holds either a transcript or an error message,
    // such as the one for an empty transcript.
    ASSERT_TRUE(*result.value);
    EXPECT_EQ(result.value->value(), "hello world");
    ASSERT_TRUE(session_ended());

    // Byte for byte what the service got: start, the audio (16 kHz passes through), end.
    auto texts = service.texts();
    // Exactly two text frames, the start message and then the end message. Everything else the
    // service received was binary audio.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], R"({"engine":"doubao","hotwords":["Quillon"],"postProcess":true,)"
                        R"("token":"Bearer secret-token","type":"start"})");
    EXPECT_EQ(texts[1], R"({"type":"end"})");
    auto all = before;
    all.insert(all.end(), during.begin(), during.end());
    auto audio = service.audio();
    EXPECT_EQ(audio.size(), all.size() * 2);
    EXPECT_TRUE(audio == pcm_of(all));

    // The token never reaches the log.
    EXPECT_TRUE(
        logged(R"([WS stream] sending start message: {"engine":"doubao",)"
               R"("hotwords":["Quillon"],"postProcess":true,"token":"***","type":"start"})"));
    // Every captured message is checked, not only the start-message record.
    for (const auto& m : capture->messages())
        EXPECT_EQ(m.find("secret-token"), std::string::npos) << m;

    EXPECT_NE(standby(), nullptr);
    EXPECT_EQ(core.ws_status->get(), "connected");
    // A single "connected" status, sent when the connection went back to standby; no keepalive
    // loop runs in this test.
    EXPECT_EQ(status_events(), std::vector<nlohmann::json>{"connected"});
    EXPECT_TRUE(logged("WS stream task: no standby, connecting now..."));
    // "hello world" is 11 characters, the count this record shows.
    EXPECT_TRUE(logged("[WS stream] transcript received (11 chars) — returning stream to standby"));
    // Clearing recording_active is the last thing the session logs.
    EXPECT_EQ(capture->messages().back(), "[WS] recording_active=false");
}

// Ready is delayed by 300 ms, which is under the 1000 ms deadline, and the stop signal is raised
// before ready arrives.
TEST_F(StreamingSession, AKeyReleasedBeforeReadySendsTheWholeRecordingAsOneChunk) {
    Service::Behaviour slow;
    slow.ready.delay = 300ms;
    start_service(slow);
    auto recording = tone(9600);
    start_session();
    add_samples(recording);
    core.stop_signal->raise(); // released while the service is still getting ready

    auto handle = take_handle();
    ASSERT_TRUE(handle);
    auto result = finish(*handle);
    ASSERT_EQ(result.status, ResultChannel::Status::Value);
    ASSERT_TRUE(session_ended());

    std::vector<Service::Frame> binary;
    for (const auto& f : service.frames())
        if (f.kind == Kind::Binary)
            binary.push_back(f);
    // All 9600 samples travel as one binary frame, because everything was already captured by the
    // time streaming began.
    ASSERT_EQ(binary.size(), 1u);
    EXPECT_EQ(binary[0].data.size(), recording.size() * 2);
    EXPECT_TRUE(binary[0].data == pcm_of(recording));
    EXPECT_TRUE(logged("[timing] Poll loop final drain done, sent 9600samples total"));
}

// 60 callbacks of 160 samples give 9600 samples. The service's transcript template reports how
// many samples it received, so "samples:9600" shows that none were lost between pump passes.
TEST_F(StreamingSession, LosesNoAudioWhileTheRecordingGrows) {
    Service::Behaviour counting;
    counting.transcript = "samples:{samples}";
    start_service(counting);
    start_session();
    auto handle = take_handle();
    ASSERT_TRUE(handle);
    // Audio arrives in small callbacks across many pump periods.
    for (int i = 0; i < 60; ++i) {
        add_samples(tone(160, static_cast<float>(i)));
        std::this_thread::sleep_for(2ms);
    }
    core.stop_signal->raise();
    auto result = finish(*handle);
    ASSERT_EQ(result.status, ResultChannel::Status::Value);
    EXPECT_EQ(result.value->value(), "samples:9600");
}

// One scripted reply and the prefix its single warning must start with. It is used both for the
// reply to start and for the reply to end.
struct EarlyFailure {
    const char* name;
    Service::Step ready;
    const char* warning;
};

// Each case fails before ready. So no handle is published, the connection is closed rather than
// kept, and the session still ends and clears the flag.
TEST_F(StreamingSession, FailuresBeforeReadyPublishNoHandleAndDropTheConnection) {
    const EarlyFailure cases[] = {
        {"no ready", step(Reply::Never),
         "WS stream task failed: WS ready timeout: deadline has elapsed"},
        // Pings keep arriving but the 1 s deadline stays where it was.
        {"pings do not extend the deadline", step(Reply::Normal, 2500ms, 12),
         "WS stream task failed: WS ready timeout: deadline has elapsed"},
        {"closed", step(Reply::Drop), "WS stream task failed: WS closed before ready"},
        {"close frame", step(Reply::CloseFrame),
         "WS stream task failed: Unexpected message waiting for ready: "
         "Close(code 1000, reason \"bye\")"},
        {"binary", step(Reply::Binary),
         "WS stream task failed: Unexpected message waiting for ready: Binary(3 bytes: 01 02 03)"},
        {"not json", step(Reply::NotJson),
         "WS stream task failed: [json.exception.parse_error.101]"},
        {"another type", step(Reply::Unexpected),
         R"(WS stream task failed: Expected ready, got: {"type":"surprise"})"},
        {"error instead of ready", step(Reply::ErrorWithoutMessage),
         R"(WS stream task failed: Expected ready, got: {"type":"error"})"},
    };
    start_service();
    bool skipped_pings = false;
    for (const auto& c : cases) {
        // Cleared per case, so the warning count and the status events belong to this case alone.
        capture->clear();
        app->clear();
        Service::Behaviour behaviour;
        behaviour.ready = c.ready;
        service.set_behaviour(behaviour);
        start_session();
        // No handle is ever taken here, so the session has to end by itself.
        ASSERT_TRUE(session_ended()) << c.name;
        auto warned = warnings();
        ASSERT_EQ(warned.size(), 1u) << c.name;
        // A prefix match, because some messages, such as the JSON parse error, continue with
        // details after the prefix.
        EXPECT_EQ(warned[0].rfind(c.warning, 0), 0u) << c.name << ": " << warned[0];
        EXPECT_FALSE(slot_has_handle()) << c.name;
        EXPECT_EQ(standby(), nullptr) << c.name;
        // A failed session sends no status at all.
        EXPECT_TRUE(status_events().empty()) << c.name;
        EXPECT_TRUE(logged("[WS] stream task failed — recording_active=false, keepalive will "
                           "reconnect"))
            << c.name;
        // The failed connection is closed, not kept open or put in the standby slot.
        EXPECT_TRUE(service.wait_for_open_connections(0)) << c.name;
        // Gathered across cases, because only the case whose service keeps pinging before ready
        // produces this record.
        skipped_pings |= logged("[WS stream] skipping keepalive Ping/Pong while waiting for ready");
    }
    EXPECT_EQ(core.ws_status->get(), "connecting"); // a failed session leaves the status alone
    EXPECT_TRUE(skipped_pings);
}

TEST_F(StreamingSession, FailuresAfterTheEndMessageCloseTheResultChannel) {
    const EarlyFailure cases[] = {
        {"no transcript", step(Reply::Never), "WS stream task failed: WS transcript timeout"},
        {"pings do not extend the deadline", step(Reply::Normal, 2500ms, 12),
         "WS stream task failed: WS transcript timeout"},
        {"closed", step(Reply::Drop), "WS stream task failed: WS closed before transcript"},
        {"error", step(Reply::Error, 0ms, 0, "quota exceeded"),
         "WS stream task failed: WS error: quota exceeded"},
        {"error without message", step(Reply::ErrorWithoutMessage),
         "WS stream task failed: WS error: unknown"},
        {"binary", step(Reply::Binary),
         "WS stream task failed: Expected text transcript message, got Binary(3 bytes: 01 02 03)"},
        {"close frame", step(Reply::CloseFrame),
         "WS stream task failed: Expected text transcript message, got "
         "Close(code 1000, reason \"bye\")"},
        {"not json", step(Reply::NotJson),
         "WS stream task failed: [json.exception.parse_error.101]"},
        {"another type", step(Reply::Unexpected),
         R"(WS stream task failed: Unexpected WS response: {"type":"surprise"})"},
    };
    start_service();
    for (const auto& c : cases) {
        capture->clear();
        Service::Behaviour behaviour;
        // This reply answers the end message, so each case fails after the handle is out and the
        // audio has been sent.
        behaviour.result = c.ready;
        service.set_behaviour(behaviour);
        start_session();
        auto handle = take_handle();
        ASSERT_TRUE(handle) << c.name;
        core.stop_signal->raise();
        auto result = finish(*handle);
        // Closed, not a value: the failing session drops its end of the channel without sending
        // anything.
        EXPECT_EQ(result.status, ResultChannel::Status::Closed) << c.name;
        ASSERT_TRUE(session_ended()) << c.name;
        auto warned = warnings();
        ASSERT_EQ(warned.size(), 1u) << c.name;
        EXPECT_EQ(warned[0].rfind(c.warning, 0), 0u) << c.name << ": " << warned[0];
        // A connection that failed after ready is not returned to standby.
        EXPECT_EQ(standby(), nullptr) << c.name;
        EXPECT_TRUE(service.wait_for_open_connections(0)) << c.name;
    }
}

// A transcript that is empty after trimming is delivered as an error value. The conversation still
// ended properly, so the connection goes back to standby and the second iteration reuses it.
TEST_F(StreamingSession, AnEmptyTranscriptIsAnErrorButKeepsTheConnection) {
    start_service();
    // The second string is made only of ASCII and Unicode white space, so trimming leaves it empty
    // as well.
    for (const char* empty : {"", " \t\n\u3000\u00a0"}) {
        Service::Behaviour behaviour;
        behaviour.transcript = empty;
        service.set_behaviour(behaviour);
        start_session();
        auto handle = take_handle();
        ASSERT_TRUE(handle);
        core.stop_signal->raise();
        auto result = finish(*handle);
        ASSERT_EQ(result.status, ResultChannel::Status::Value);
        ASSERT_FALSE(*result.value);
        EXPECT_EQ(result.value->message(), "Backend returned empty transcript");
        ASSERT_TRUE(session_ended());
        EXPECT_NE(standby(), nullptr);
    }
    EXPECT_TRUE(logged("[WS stream] transcript empty — sending error on result channel"));
    // One "connected" for each return to standby.
    EXPECT_EQ(status_events(), (std::vector<nlohmann::json>{"connected", "connected"}));
    EXPECT_EQ(service.connections(), 1); // the second recording reused the first one's connection
    EXPECT_TRUE(logged("WS stream task: using pre-established connection"));

    Service::Behaviour padded;
    // The padding is trimmed from both ends before delivery, and the inner space is kept.
    padded.transcript = "\u2003 hi there\u3000\n";
    service.set_behaviour(padded);
    start_session();
    auto handle = take_handle();
    ASSERT_TRUE(handle);
    core.stop_signal->raise();
    auto result = finish(*handle);
    ASSERT_EQ(result.status, ResultChannel::Status::Value);
    EXPECT_EQ(result.value->value(), "hi there");
}

// The transcription step gives up at its own deadline and drops the handle; the transcript
// that comes later finds nobody to take it, and the session still ends cleanly.
TEST_F(StreamingSession, ATranscriptAfterTheTranscriptionStepGaveUpIsDropped) {
    Service::Behaviour slow;
    // The transcript arrives 300 ms after end, well past the transcription step's 50 ms wait.
    slow.result.delay = 300ms;
    start_service(slow);
    start_session();
    auto handle = take_handle();
    ASSERT_TRUE(handle);
    core.stop_signal->raise();
    handle->audio_sender.reset();
    auto result =
        rt.block_on(handle->result_receiver.receive(std::chrono::steady_clock::now() + 50ms));
    EXPECT_EQ(result.status, ResultChannel::Status::TimedOut);
    // Dropping the handle drops the receiver. The session still logs the late transcript and
    // returns the connection.
    handle.reset();

    ASSERT_TRUE(session_ended());
    EXPECT_TRUE(logged("[WS stream] transcript received (11 chars) — returning stream to standby"));
    EXPECT_NE(standby(), nullptr);
}

// The connection goes while audio still streams: the session fails, and the pump, left alone
// with its sending end, stops at its next chunk.
TEST_F(StreamingSession, AConnectionLostWhileStreamingEndsTheSessionAndThePump) {
    start_service();
    start_session();
    auto handle = take_handle();
    ASSERT_TRUE(handle);
    handle->audio_sender.reset(); // the pump's is now the only sending end
    add_samples(tone(1600));
    // Waits until audio is actually flowing, so that the reset hits the connection in the middle
    // of a stream.
    ASSERT_TRUE(service.wait_until([](auto& frames) {
        for (auto& f : frames)
            if (f.kind == Kind::Binary)
                return true;
        return false;
    }));
    service.reset_connections();
    // New samples are added on every poll, so the pump has a chunk to send and the dead connection
    // is noticed.
    ASSERT_TRUE(eventually([&] {
        add_samples(tone(320));
        return logged("WS stream task failed: WS send chunk failed");
    }));
    ASSERT_TRUE(session_ended());
    ASSERT_TRUE(eventually([&] {
        // The pump notices only when it has another chunk to send, so samples keep arriving until
        // it logs that it finished.
        add_samples(tone(320));
        return logged_starting("WS polling task finished");
    }));
    auto result =
        rt.block_on(handle->result_receiver.receive(std::chrono::steady_clock::now() + 5s));
    // The failed session closed the result channel without a value.
    EXPECT_EQ(result.status, ResultChannel::Status::Closed);
    EXPECT_EQ(standby(), nullptr);
}

// The ways a service lets the idle standby connection die: what users meet after a laptop
// resumes from sleep, after a network change or after the service restarts.
struct StandbyDeath {
    // The label shown by SCOPED_TRACE.
    const char* name;
    // Ends the service's open connections in one particular way.
    void (*kill)(Service&);
};
const StandbyDeath kStandbyDeaths[] = {
    {"closed with a Close frame", [](Service& s) { s.close_connections(); }},
    {"reset", [](Service& s) { s.reset_connections(); }},
    {"dropped without a Close frame", [](Service& s) { s.drop_connections(); }},
    {"service restarted", [](Service& s) { s.restart(); }},
};

// The dead-standby warning's fixed start; the cause follows inside the parentheses.
constexpr const char* kDeadStandbyWarning = "WS stream task: standby connection is dead (";

TEST_F(StreamingSession, ADeadStandbyIsReplacedByAFreshConnectionAndLosesNoAudio) {
    Service::Behaviour counting;
    counting.transcript = "samples:{samples}";
    start_service(counting);
    for (const auto& death : kStandbyDeaths) {
        SCOPED_TRACE(death.name);
        capture->clear();
        // Frames and samples are cleared per case, so the byte comparison covers only this case's
        // recording.
        service.clear_frames();
        clear_samples();
        // The service must have taken in the standby before `kill` runs, or the kill would miss
        // it.
        put_new_standby();
        const int connections = service.connections();
        death.kill(service);

        // Captured while the session finds the standby dead and connects again.
        auto before = tone(4800);
        add_samples(before);
        start_session();
        auto handle = take_handle();
        ASSERT_TRUE(handle);
        auto during = tone(3200, 1.0f);
        add_samples(during);
        core.stop_signal->raise();
        auto result = finish(*handle);
        ASSERT_EQ(result.status, ResultChannel::Status::Value);
        ASSERT_TRUE(*result.value) << result.value->message();
        // 4800 + 3200 = 8000: audio captured while the session found the standby dead and
        // reconnected is still sent.
        EXPECT_EQ(result.value->value(), "samples:8000");
        ASSERT_TRUE(session_ended());

        auto all = before;
        all.insert(all.end(), during.begin(), during.end());
        EXPECT_TRUE(service.audio() == pcm_of(all));

        // Why, at WARN, then the fresh-connect path with its cost, and only one new connection.
        auto warned = warnings();
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].rfind(kDeadStandbyWarning, 0), 0u) << warned[0];
        // First the attempt to use the standby, then the fallback to a fresh connection, and then
        // exactly one new connection.
        EXPECT_TRUE(logged("WS stream task: using pre-established connection"));
        EXPECT_TRUE(logged("WS stream task: no standby, connecting now..."));
        EXPECT_TRUE(logged_starting("[WS stream] fresh connect took "));
        EXPECT_EQ(service.connections(), connections + 1);
        EXPECT_NE(standby(), nullptr);
        EXPECT_EQ(core.ws_status->get(), "connected");
    }
}

// Only a connection that is gone is replaced: a service that is there but answers wrongly
// would answer a new connection the same way.
TEST_F(StreamingSession, AStandbyThatAnswersWronglyIsNotRetried) {
    const EarlyFailure cases[] = {
        {"no ready", step(Reply::Never),
         "WS stream task failed: WS ready timeout: deadline has elapsed"},
        {"error instead of ready", step(Reply::Error, 0ms, 0, "quota exceeded"),
         R"(WS stream task failed: Expected ready, got: {"message":"quota exceeded","type":"error"})"},
        {"another type", step(Reply::Unexpected),
         R"(WS stream task failed: Expected ready, got: {"type":"surprise"})"},
        {"binary", step(Reply::Binary),
         "WS stream task failed: Unexpected message waiting for ready: Binary(3 bytes: 01 02 03)"},
        {"not json", step(Reply::NotJson),
         "WS stream task failed: [json.exception.parse_error.101]"},
    };
    start_service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture->clear();
        // The normal behaviour is restored first, so the standby's own handshake succeeds before
        // the bad ready reply is set.
        service.set_behaviour({});
        put_new_standby();
        const int connections = service.connections();
        Service::Behaviour behaviour;
        behaviour.ready = c.ready;
        service.set_behaviour(behaviour);

        start_session();
        ASSERT_TRUE(session_ended());
        auto warned = warnings();
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].rfind(c.warning, 0), 0u) << warned[0];
        // No new connection, so a wrong answer does not trigger the fresh-connect retry.
        EXPECT_EQ(service.connections(), connections);
        EXPECT_FALSE(logged("WS stream task: no standby, connecting now..."));
        EXPECT_FALSE(slot_has_handle());
        // The misbehaving connection is not put back into standby.
        EXPECT_EQ(standby(), nullptr);
    }
}

struct FailedRetry {
    const char* name;
    void (*kill)(Service&);
    // Set before `kill`, so it applies to the fresh connection the session opens.
    Service::Behaviour behaviour;      // what the service does with the fresh connection
    std::vector<std::string> failures; // the session's last warning is one of these
    // How many connections the service should count beyond the standby: none when the service is
    // stopped.
    int new_connections;
};

Service::Behaviour dropping_new_connections() {
    Service::Behaviour b;
    b.drop_after_handshake = true;
    return b;
}

Service::Behaviour answering_ready_with(Reply reply) {
    Service::Behaviour b;
    b.ready = step(reply);
    return b;
}

// The standby is found dead and the fresh connection also fails. That gives exactly two warnings,
// the dead-standby one and then the fresh path's own error, and there is no second retry.
TEST_F(StreamingSession, AFreshConnectionAfterADeadStandbyIsTriedOnceWithTheFreshPathsErrors) {
    const FailedRetry cases[] = {
        {"service gone",
         [](Service& s) { s.stop(); },
         {},
         {"WS stream task failed: WS connect failed (no standby)"},
         0},
        {"fresh connection dropped too",
         [](Service& s) { s.drop_connections(); },
         dropping_new_connections(),
         {"WS stream task failed: WS send start failed",
          "WS stream task failed: WS closed before ready"},
         1},
        {"fresh connection closed before ready",
         [](Service& s) { s.close_connections(); },
         answering_ready_with(Reply::CloseFrame),
         {"WS stream task failed: Unexpected message waiting for ready: "
          "Close(code 1000, reason \"bye\")"},
         1},
        {"fresh connection never ready",
         [](Service& s) { s.reset_connections(); },
         answering_ready_with(Reply::Never),
         {"WS stream task failed: WS ready timeout: deadline has elapsed"},
         1},
    };
    start_service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarted per case, because an earlier case stops the service or leaves a behaviour
        // behind.
        service.restart();
        service.set_behaviour({});
        put_new_standby();
        const int connections = service.connections();
        capture->clear();
        service.set_behaviour(c.behaviour);
        c.kill(service);

        start_session();
        ASSERT_TRUE(session_ended());
        auto warned = warnings();
        // Exactly two warnings show that the fresh path was tried only once.
        ASSERT_EQ(warned.size(), 2u);
        EXPECT_EQ(warned[0].rfind(kDeadStandbyWarning, 0), 0u) << warned[0];
        EXPECT_NE(std::find(c.failures.begin(), c.failures.end(), warned[1]), c.failures.end())
            << warned[1];
        EXPECT_EQ(service.connections(), connections + c.new_connections);
        EXPECT_FALSE(slot_has_handle());
        EXPECT_EQ(standby(), nullptr);
    }
}

TEST_F(StreamingSession, AServiceThatDropsANewConnectionFailsThatRecording) {
    Service::Behaviour dropping;
    dropping.drop_after_handshake = true;
    start_service(dropping);
    start_session();
    ASSERT_TRUE(session_ended());
    auto warned = warnings();
    ASSERT_EQ(warned.size(), 1u);
    // Either message is accepted, because the drop may land while the start message is being sent
    // or while the session waits for ready.
    EXPECT_TRUE(warned[0] == "WS stream task failed: WS send start failed" ||
                warned[0] == "WS stream task failed: WS closed before ready")
        << warned[0];
    EXPECT_FALSE(slot_has_handle());
    EXPECT_EQ(standby(), nullptr);
}

TEST_F(StreamingSession, AnUnreachableServiceFailsWithTheFixedMessage) {
    start_service();
    auto config = service.config();
    service.stop();
    use_config(config);
    start_session();
    ASSERT_TRUE(session_ended());
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"WS stream task failed: WS connect failed (no standby)"});
    // The cause goes to the log, while the warning keeps its fixed text.
    EXPECT_TRUE(logged("[WS stream] fresh connect failed: Connection refused"));
    EXPECT_FALSE(slot_has_handle());
}

TEST_F(StreamingSession, AReturnedConnectionReplacesOneOpenedMeanwhile) {
    Service::Behaviour slow;
    // The 200 ms delay before ready leaves time to fill the standby slot while the session is
    // still using its own connection.
    slow.ready.delay = 200ms;
    start_service(slow);
    start_session(); // finds the slot empty and connects on its own
    ASSERT_TRUE(service.wait_for_connections(1));
    put_standby(open_connection()); // what the keepalive loop would do meanwhile
    auto meanwhile = standby();
    // The session's connection and the one just put in standby are both open.
    ASSERT_TRUE(service.wait_for_open_connections(2));

    auto handle = take_handle();
    ASSERT_TRUE(handle);
    core.stop_signal->raise();
    EXPECT_EQ(finish(*handle).status, ResultChannel::Status::Value);
    ASSERT_TRUE(session_ended());
    EXPECT_NE(standby(), nullptr);
    // The session's returned connection took the slot's place. The one put there meanwhile was
    // replaced and then closed.
    EXPECT_NE(standby(), meanwhile);
    EXPECT_TRUE(service.wait_for_open_connections(1)); // the replaced one was closed
}

// The two ways a recording ends with nobody to collect its transcript: the too-short stop
// refuses it, or its transcription step gave up and the next recording has started.
struct Discarding {
    const char* name;
    // Makes the recording's transcript unwanted: one case abandons the stop signal, and the other
    // advances the recording number so that this recording is no longer the latest.
    void (*discard)(QuillonApp&);
};
const Discarding kDiscardings[] = {
    {"refused as too short", [](QuillonApp& core) { core.stop_signal->abandon(); }},
    {"a later recording started", [](QuillonApp& core) { core.recordings->begin_next(); }},
};

// Once discarded, a session that already sent audio stops streaming, sends end, drops the reply
// and returns the connection.
TEST_F(StreamingSession, ADiscardedRecordingEndsItsSessionPromptly) {
    start_service();
    for (const auto& discarding : kDiscardings) {
        SCOPED_TRACE(discarding.name);
        capture->clear();
        service.clear_frames();
        clear_samples();
        auto recording = tone(1600);
        add_samples(recording);
        start_session();
        // The handle is published and audio is flowing before the discard, so the discard happens
        // mid-stream.
        ASSERT_TRUE(eventually([&] { return slot_has_handle(); }));
        ASSERT_TRUE(service.wait_until([](auto& frames) {
            for (auto& f : frames)
                if (f.kind == Kind::Binary)
                    return true;
            return false;
        }));

        // Nobody takes the handle, and the buffer goes on filling (as it does once the next
        // recording starts).
        discarding.discard(core);
        // Audio captured after the discard must not reach the service.
        add_samples(tone(4800, 2.0f));
        ASSERT_TRUE(session_ended());

        // Nothing beyond the discarded recording.
        EXPECT_EQ(service.audio().size(), recording.size() * 2);
        EXPECT_TRUE(service.audio() == pcm_of(recording));
        EXPECT_EQ(service.texts().back(), R"({"type":"end"})");
        EXPECT_NE(standby(), nullptr);
        EXPECT_EQ(core.ws_status->get(), "connected");
        EXPECT_TRUE(logged("[WS stream] reply for a discarded recording dropped"));

        // Its handle, left in the slot until the next start path clears it, delivers nothing.
        auto stale = take_handle();
        ASSERT_TRUE(stale);
        // The stale handle's channel was closed with no value, so receiving from it without a
        // deadline returns at once.
        EXPECT_EQ(rt.block_on(stale->result_receiver.receive()).status,
                  ResultChannel::Status::Closed);
    }
}

// "ready" comes only after the recording was discarded: no handle, no audio, and the
// conversation still ends so that its connection returns to standby.
TEST_F(StreamingSession, ARecordingDiscardedBeforeReadyPublishesNoHandle) {
    Service::Behaviour slow;
    slow.ready.delay = 200ms;
    start_service(slow);
    for (const auto& discarding : kDiscardings) {
        SCOPED_TRACE(discarding.name);
        capture->clear();
        service.clear_frames();
        clear_samples();
        add_samples(tone(1600));
        start_session();
        // Released and discarded while ready is still 200 ms away, so the session learns of the
        // discard only when ready comes.
        core.stop_signal->raise(); // released, as a recording whose step then gave up
        discarding.discard(core);
        ASSERT_TRUE(session_ended());
        EXPECT_FALSE(slot_has_handle());
        // No audio was sent at all, yet the end message went out so that the connection could
        // return to standby.
        EXPECT_TRUE(service.audio().empty());
        EXPECT_EQ(service.texts().back(), R"({"type":"end"})");
        EXPECT_NE(standby(), nullptr);
        EXPECT_TRUE(logged("[WS stream] ready came after the recording was discarded — ending "
                           "the conversation without audio"));
        EXPECT_TRUE(logged("[WS stream] reply for a discarded recording dropped"));
    }
}

// The transcription step takes only its own recording's handle: another conversation's
// transcript is not the user's latest sentence.
TEST_F(StreamingSession, TheTranscriptionStepTakesOnlyItsOwnRecordingsHandle) {
    start_service();
    start_session();
    const auto published_by = core.recordings->latest();
    ASSERT_TRUE(eventually([&] { return slot_has_handle(); }));

    TranscribeTimings quick;
    quick.handle_timeout = 200ms;
    quick.handle_poll = 20ms;
    // The next recording's number does not match the published handle. The step polls every 20 ms
    // for 200 ms and then gives up without touching the slot.
    EXPECT_FALSE(rt.block_on(QuillonApp::ws_transcribe(core.ws_handle, published_by + 1, quick)));
    EXPECT_TRUE(slot_has_handle()); // left for the next start path's handle-clearing task

    auto own = rt.block_on(QuillonApp::ws_transcribe(core.ws_handle, published_by, quick));
    ASSERT_TRUE(own);
    // The taken handle carries the number of the recording that published it.
    EXPECT_EQ(own->recording, published_by);
    EXPECT_FALSE(slot_has_handle());
    core.stop_signal->raise();
    EXPECT_EQ(finish(*own).status, ResultChannel::Status::Value);
    ASSERT_TRUE(session_ended());
}

} // namespace
} // namespace quillon::streaming_test
