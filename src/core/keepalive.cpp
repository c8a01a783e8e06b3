/*
 * Keeps one standby WebSocket connection ready between recordings. ws_keepalive_loop runs
 * keepalive_pass forever; a pass connects when the shared standby slot is empty and no recording
 * is active, then sleeps for the ping interval and pings the stored stream. A recording's session
 * may take the stream from the slot at any time, so each step re-reads the slot and the
 * recording_active flag, and the slot lock is never held across a connect or a sleep.
 */
#include "core/app.h"
#include "log/logging.h"

#include <chrono>

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the monotonic clock, for the connect timings in the log.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One pass of the loop (steps 1 to 7).
net::Task<> keepalive_pass(KeepaliveArgs& args) {
    auto log = logging::logger("quillon_lib::core::app");
    const auto& timings = args.environment->timings;

    bool has_stream = false;
    {
        // Released at the end of this block, before any connect or sleep, so a session that wants
        // the slot is not held up by a slow connect.
        auto slot = co_await args.standby_stream->lock();
        has_stream = *slot != nullptr;
    }
    log->debug("[WS keepalive] loop tick — has_stream={} recording_active={}", has_stream,
               args.recording_active->load());

    if (!has_stream) {
        // An empty slot during a recording means the session holds the stream, so the pass waits
        // briefly for it to come back and does not connect.
        if (args.recording_active->load()) {
            log->debug(
                "[WS keepalive] no stream but recording_active=true — waiting for stream return");
            co_await net::sleep_for(timings.return_wait);
            co_return;
        }
        log->info("WS keepalive: connecting...");
        const auto started = Clock::now();
        set_ws_status(args.app, *args.ws_status, "connecting");
        Result<net::WsConnectionPtr> connected = fail("no service configured");
        if (args.environment->service) {
            auto connecting = net::WsConnection::connect(*args.environment->service);
            connected = co_await std::move(connecting);
        } else
            connected = args.environment->service.error();
        if (!connected) {
            log->warn("WS keepalive: connect failed after {}ms: {}", ms_since(started),
                      connected.message());
            set_ws_status(args.app, *args.ws_status, "failed");
            log->debug("[WS keepalive] waiting 5s before retry");
            co_await net::sleep_for(timings.retry_delay);
            co_return;
        }
        log->info("WS keepalive: connected ({}ms)", ms_since(started));
        set_ws_status(args.app, *args.ws_status, "connected");
        auto slot = co_await args.standby_stream->lock();
        *slot = std::move(connected).value();
    }

    log->debug("[WS keepalive] entering 30s ping sleep");
    co_await net::sleep_for(timings.ping_interval);
    log->debug("[WS keepalive] ping sleep done — recording_active={}",
               args.recording_active->load());

    // While a recording is active its session may be using the stream, so no ping is sent.
    if (args.recording_active->load()) {
        log->debug("[WS keepalive] recording active — skipping ping");
        co_return;
    }

    // Held for the whole send, so a session that wants the connection waits for it.
    auto slot = co_await args.standby_stream->lock();
    if (!*slot) {
        log->debug("[WS keepalive] no stream after ping sleep — recording likely took it");
        co_return;
    }
    log->debug("[WS keepalive] sending ping");
    auto pinged = co_await (*slot)->send_ping();
    if (pinged) {
        log->debug("[WS keepalive] ping OK — stream healthy");
    } else {
        log->info("WS keepalive: ping failed, will reconnect");
        log->debug("[WS keepalive] ping failed — dropping stream, emitting failed");
        // Dropping the stream leaves the slot empty, so the next pass reconnects.
        slot->reset();
        set_ws_status(args.app, *args.ws_status, "failed");
    }
}

} // namespace

net::Task<> QuillonApp::ws_keepalive_loop(KeepaliveArgs args) {
    for (;;) {
        // The flag carries the failure out of the handler, because co_await is not allowed inside
        // a catch block.
        bool crashed = false;
        try {
            co_await keepalive_pass(args);
        } catch (const std::exception& e) {
            // The loop must outlive anything unexpected; back off as after a failed connect.
            logging::logger("quillon_lib::core::app")
                ->warn("WS keepalive: unexpected error: {}", e.what());
            crashed = true;
        }
        if (crashed)
            co_await net::sleep_for(args.environment->timings.retry_delay);
    }
}

} // namespace quillon
