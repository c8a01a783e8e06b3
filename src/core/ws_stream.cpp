#include "core/app.h"
#include "core/unicode_text.h"
#include "log/logging.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;
using net::WsMessage;

auto log() {
    return logging::logger("quillon_lib::core::app");
}

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr std::string_view kEndMessage = R"({"type":"end"})";

// Awaited as a plain statement: g++ 12 mishandles co_await inside a conditional expression.
net::Task<Result<net::WsConnectionPtr>> connect_to_service(const StreamEnvironment& environment) {
    if (!environment.service)
        co_return environment.service.error();
    auto connecting = net::WsConnection::connect(*environment.service);
    co_return co_await std::move(connecting);
}

// Parses a text frame as JSON; the reader's own error text on failure.
Result<nlohmann::json> parse_json(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

// The string under "type", if the message is an object that has one.
std::optional<std::string> message_type(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    auto it = json.find("type");
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string string_field(const nlohmann::json& json, const char* key, std::string fallback) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return fallback;
    return it->get<std::string>();
}

// Why a conversation did not get to "ready". `gone` marks a connection that the service
// dropped, reset or closed: a new connection may well succeed where this one could not.
struct OpeningFailure {
    std::string message; // the session's failure text
    bool gone = false;
    std::string cause; // what the log says about a gone connection
};

// Made outside the coroutines: g++ 12 mishandles brace-initialised values inside them.
OpeningFailure wrong_answer(std::string message) {
    return OpeningFailure{std::move(message), false, {}};
}
OpeningFailure connection_gone(std::string message, std::string cause) {
    return OpeningFailure{std::move(message), true, std::move(cause)};
}

// Nothing once the service has answered "ready".
net::Task<std::optional<OpeningFailure>> wait_for_ready(net::WsConnection& conn,
                                                        const StreamTimings& timings) {
    const auto sent_at = Clock::now();
    const auto deadline = sent_at + timings.ready_timeout;
    for (;;) {
        // The deadline is fixed: keepalive frames from the service do not move it.
        auto message = co_await conn.read(deadline);
        switch (message.kind) {
        case WsMessage::Kind::TimedOut:
            co_return wrong_answer("WS ready timeout: deadline has elapsed");
        case WsMessage::Kind::Ended:
            co_return connection_gone("WS closed before ready",
                                      "it ended before ready: " + message.error);
        case WsMessage::Kind::Error:
            co_return wrong_answer(message.error);
        case WsMessage::Kind::Ping:
        case WsMessage::Kind::Pong:
            log()->debug("[WS stream] skipping keepalive Ping/Pong while waiting for ready");
            continue;
        case WsMessage::Kind::Close: {
            auto frame = net::ws::describe_frame(message.frame);
            co_return connection_gone("Unexpected message waiting for ready: " + frame,
                                      "the service closed it: " + frame);
        }
        case WsMessage::Kind::Binary:
            co_return wrong_answer("Unexpected message waiting for ready: " +
                                   net::ws::describe_frame(message.frame));
        case WsMessage::Kind::Text:
            break;
        }
        auto text = message.text();
        auto json = parse_json(text);
        if (!json)
            co_return wrong_answer(json.message());
        if (message_type(*json) == "ready") {
            log()->debug("[WS stream] received ready in {}ms", ms_since(sent_at));
            co_return std::nullopt;
        }
        co_return wrong_answer("Expected ready, got: " + text);
    }
}

// Sends the start message and waits for "ready". Nothing once the service is ready.
net::Task<std::optional<OpeningFailure>> open_conversation(net::WsConnection& conn,
                                                           const AppSettings& settings,
                                                           const StreamTimings& timings) {
    log()->debug("[WS stream] sending start message: {}",
                 QuillonApp::start_message(settings, true));
    const std::string start = QuillonApp::start_message(settings);
    auto start_sent = co_await conn.send_text(start);
    if (!start_sent)
        co_return connection_gone("WS send start failed",
                                  "the start message could not be sent: " + start_sent.message());
    co_return co_await wait_for_ready(conn, timings);
}

net::Task<Result<net::WsConnectionPtr>> connect_fresh(const StreamEnvironment& environment) {
    log()->info("WS stream task: no standby, connecting now...");
    log()->debug("[WS stream] no standby — connecting fresh (adds latency)");
    const auto started = Clock::now();
    auto connected = co_await connect_to_service(environment);
    if (!connected) {
        // The user-facing text is fixed; the cause is kept for whoever reads the log.
        log()->debug("[WS stream] fresh connect failed: {}", connected.message());
        co_return fail("WS connect failed (no standby)");
    }
    log()->debug("[WS stream] fresh connect took {}ms", ms_since(started));
    co_return std::move(connected);
}

// The trimmed transcript (possibly empty), or the session's failure.
net::Task<Result<std::string>> wait_for_transcript(net::WsConnection& conn,
                                                   const StreamTimings& timings) {
    const auto deadline = Clock::now() + timings.transcript_timeout;
    for (;;) {
        auto message = co_await conn.read(deadline);
        switch (message.kind) {
        case WsMessage::Kind::TimedOut:
            co_return fail("WS transcript timeout");
        case WsMessage::Kind::Ended:
            co_return fail("WS closed before transcript");
        case WsMessage::Kind::Error:
            co_return fail(message.error);
        case WsMessage::Kind::Ping:
        case WsMessage::Kind::Pong:
            continue;
        case WsMessage::Kind::Binary:
        case WsMessage::Kind::Close:
            co_return fail("Expected text transcript message, got " +
                           net::ws::describe_frame(message.frame));
        case WsMessage::Kind::Text:
            break;
        }
        auto text = message.text();
        auto json = parse_json(text);
        if (!json)
            co_return fail(json.message());
        auto type = message_type(*json);
        if (type == "error")
            co_return fail("WS error: " + string_field(*json, "message", "unknown"));
        if (type == "transcript")
            co_return text::trim_white_space(string_field(*json, "text", ""));
        co_return fail("Unexpected WS response: " + text);
    }
}

// Steps of one session up to the transcript. Gives the connection back on success.
net::Task<Result<net::WsConnectionPtr>> run_session(WsStreamArgs& args) {
    const auto& timings = args.environment->timings;

    net::WsConnectionPtr conn;
    {
        auto slot = co_await args.standby_stream->lock();
        conn = std::move(*slot);
    }
    const bool from_standby = conn != nullptr;
    if (from_standby) {
        log()->info("WS stream task: using pre-established connection");
        log()->debug("[WS stream] took standby connection");
    } else {
        auto connected = co_await connect_fresh(*args.environment);
        if (!connected)
            co_return connected.error();
        conn = std::move(connected).value();
    }

    auto failure = co_await open_conversation(*conn, args.settings, timings);
    // An idle standby dies unnoticed until the next ping: the laptop slept, the network changed,
    // the service restarted. One fresh connection costs a handshake, not audio: the recorder
    // keeps every sample until the pump starts after "ready". Anything but a gone connection
    // would go wrong on a new one too, and a new one that fails ends the session.
    if (failure && failure->gone && from_standby) {
        log()->warn("WS stream task: standby connection is dead ({}) — connecting fresh",
                    failure->cause);
        conn.reset();
        auto connected = co_await connect_fresh(*args.environment);
        if (!connected)
            co_return connected.error();
        conn = std::move(connected).value();
        failure = co_await open_conversation(*conn, args.settings, timings);
    }
    if (failure)
        co_return fail(failure->message);

    auto [pump_sender, chunks] = AudioQueue::create(kAudioQueueChunks);
    auto [result_sender_value, result_receiver] = ResultChannel::create();
    std::optional<ResultChannel::Sender> result_sender(std::move(result_sender_value));
    bool published = false;
    {
        auto slot = co_await args.ws_handle->lock();
        // A recording refused before "ready", or one whose transcription step gave up and a
        // later recording started since, gets no handle: nobody would ever take it out, and it
        // must never take the place of the later recording's own. Decided under the slot lock:
        // the later recording takes its number before its handle-clearing task runs, so a
        // handle published here is cleared before that recording's session publishes.
        published = !args.stop_signal->abandoned() && !args.recording.superseded();
        if (published)
            *slot = WsStreamHandle{AudioQueue::Sender(pump_sender), std::move(result_receiver),
                                   args.recording.number};
    }
    if (published) {
        // Built as named values: g++ 12 destroys temporaries inside a co_await expression
        // twice, which would release the pump's sending end early.
        AudioPumpArgs pump_args{args.stop_signal, args.recording,         args.samples,
                                args.sample_rate, std::move(pump_sender), timings};
        auto executor = co_await net::asio::this_coro::executor;
        auto pump = QuillonApp::audio_pump(std::move(pump_args));
        net::spawn_here(executor, "audio_pump", std::move(pump));
    } else {
        // No pump: the shared buffer holds nothing more of this recording. The conversation
        // ends with no audio, so the connection can still return to standby.
        log()->debug("[WS stream] ready came after the recording was discarded — ending the "
                     "conversation without audio");
        pump_sender.finish();
    }

    // From here on a failure must close the one-shot without a value and stop the pump.
    auto streaming_failed = [&](std::string message) {
        result_sender.reset();
        chunks.close();
        return fail(std::move(message));
    };

    for (;;) {
        auto chunk = co_await chunks.receive();
        if (!chunk)
            break;
        auto sent = co_await conn->send_binary(*chunk);
        if (!sent)
            co_return streaming_failed("WS send chunk failed");
    }

    log()->debug("[WS stream] all chunks sent — sending end message");
    auto end_sent = co_await conn->send_text(kEndMessage);
    if (!end_sent)
        co_return streaming_failed("WS send end failed");

    auto transcript = co_await wait_for_transcript(*conn, timings);
    if (!transcript)
        co_return streaming_failed(transcript.message());

    if (!published || args.stop_signal->abandoned() || args.recording.superseded()) {
        log()->debug("[WS stream] reply for a discarded recording dropped");
    } else if (!transcript->empty()) {
        log()->debug("[WS stream] transcript received ({} chars) — returning stream to standby",
                     text::count_chars(*transcript));
        result_sender->send(std::move(transcript).value());
    } else {
        log()->debug("[WS stream] transcript empty — sending error on result channel");
        result_sender->send(fail("Backend returned empty transcript"));
    }
    co_return std::move(conn);
}

} // namespace

net::Task<> QuillonApp::ws_stream_task(WsStreamArgs args) {
    Result<net::WsConnectionPtr> outcome = fail("WS stream task aborted");
    try {
        outcome = co_await run_session(args);
    } catch (const std::exception& e) {
        outcome = fail(e.what());
    }

    if (outcome) {
        log()->debug("[WS] stream task OK — returning stream to standby, emitting connected");
        {
            auto slot = co_await args.standby_stream->lock();
            *slot = std::move(outcome).value(); // closes a connection the loop opened meanwhile
        }
        set_ws_status(args.app, *args.ws_status, "connected");
    } else {
        log()->warn("WS stream task failed: {}", outcome.message());
        log()->debug("[WS] stream task failed — recording_active=false, keepalive will reconnect");
    }

    args.recording_active->store(false);
    log()->debug("[WS] recording_active=false");
}

} // namespace quillon
