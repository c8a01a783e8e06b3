/*
 * A base fixture shared by the keepalive and session tests. It owns a runtime, a local speech
 * service, a fake app handle that records the events sent to it, the app core, a shared sample
 * buffer and a log capture. Its helpers play the parts around the code under test: start_session
 * is the start path, add_samples is the audio callback, and take_handle and finish are the
 * transcription step. Small coroutines run through block_on to read or fill the core's locked
 * slots. start_service or use_config must run before a session or the loop starts, because both
 * read core.stream_environment.
 */
#pragma once

// A recording's streaming pieces wired to the local speech service, with the timings shrunk.
// The test plays the start path and the transcription step around the real session.

#include "core/app.h"
#include "fixtures/fake_app_handle.h"
#include "fixtures/speech_service/speech_service.h"
#include "log/logging.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::streaming_test {

using namespace std::chrono_literals;
using Service = quillon::testing::SpeechService;
using Reply = Service::Reply;

// Builds one scripted reply of the service: its kind, a delay before it, how many pings to send
// meanwhile, and a text that some replies carry, such as an error message.
inline Service::Step step(Reply reply, std::chrono::milliseconds delay = 0ms, int pings = 0,
                          std::string text = {}) {
    return Service::Step{reply, delay, pings, std::move(text)};
}

// Short timings make timeouts fire within about a second. A step delayed by 2500 ms therefore
// outlasts both the 1000 ms ready deadline and the 1000 ms transcript deadline.
inline StreamTimings fast_timings() {
    StreamTimings t;
    t.pump_period = 20ms;
    t.ready_timeout = 1000ms;
    t.transcript_timeout = 1000ms;
    t.ping_interval = 100ms;
    t.retry_delay = 150ms;
    t.return_wait = 20ms;
    return t;
}

// Polls `done` until it holds; false after the timeout.
template <typename F>
bool eventually(F done, std::chrono::milliseconds timeout = 5s) {
    // Uses the steady clock, so changes to the wall clock do not move the deadline. The condition
    // is checked before the deadline, so it runs at least once even with a zero timeout, and it is
    // then polled every 5 ms.
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class StreamingRig : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown sets Info back rather than restoring an earlier level.
        logging::set_level(logging::Level::Debug);
        capture = logging::start_capture();
    }
    void TearDown() override {
        logging::stop_capture(capture);
        logging::set_level(logging::Level::Info);
    }

    void start_service(Service::Behaviour behaviour = {}) {
        Service::Options options;
        options.behaviour = std::move(behaviour);
        // The service starts with its behaviour, and its config then becomes the core's stream
        // environment.
        service.start(options);
        use_config(service.config());
    }

    // The config is a Result, so a failed config can also be installed. The environment is a
    // shared const object that is replaced whole, never changed in place.
    void use_config(Result<net::ServiceConfig> config, StreamTimings timings = fast_timings()) {
        core.stream_environment = std::make_shared<const StreamEnvironment>(
            StreamEnvironment{std::move(config), timings});
    }

    // What the start path does for the session: a fresh stop signal, the next recording number,
    // the flag, the task.
    void start_session(AppSettings settings = AppSettings::defaults()) {
        // Each session gets a new stop signal, so a raise or abandon left over from an earlier
        // session cannot end this one. begin_next advances the recording number that the session's
        // handle carries.
        core.stop_signal = std::make_shared<StopSignal>();
        core.recordings->begin_next();
        // The flag is set before the task is spawned, as on the start path. The session clears it
        // when it ends, and session_ended waits for that.
        core.recording_active->store(true);
        rt.spawn("ws_stream_task", QuillonApp::ws_stream_task(core.stream_args(
                                       app, std::move(settings), samples, sample_rate)));
    }

    void add_samples(const std::vector<float>& more) {
        // The buffer's mutex is held because the session's pump reads the same samples from
        // another thread.
        std::lock_guard lock(samples->mutex);
        samples->samples.insert(samples->samples.end(), more.begin(), more.end());
    }

    // What the transcription step does: wait for the handle and take it out of the slot.
    std::optional<WsStreamHandle> take_handle(std::chrono::milliseconds timeout = 5s) {
        std::optional<WsStreamHandle> taken;
        eventually(
            [&] {
                // Each poll locks the slot, moves the handle out and resets the slot. A handle
                // that is taken therefore leaves the slot empty, as it does for the transcription
                // step.
                taken = rt.block_on([](std::shared_ptr<WsHandleSlot> slot)
                                        -> net::Task<std::optional<WsStreamHandle>> {
                    auto guard = co_await slot->lock();
                    auto handle = std::move(*guard);
                    guard->reset();
                    co_return handle;
                }(core.ws_handle));
                return taken.has_value();
            },
            timeout);
        return taken;
    }

    bool slot_has_handle() {
        return rt.block_on([](std::shared_ptr<WsHandleSlot> slot) -> net::Task<bool> {
            auto guard = co_await slot->lock();
            co_return guard->has_value();
        }(core.ws_handle));
    }

    // Drops the handle's sender (the queue closes after the pump's last pass) and waits.
    ResultChannel::Received finish(WsStreamHandle& handle) {
        handle.audio_sender.reset();
        // Waits up to ten seconds for the session's single reply. The status tells a value apart
        // from a channel closed with no value.
        return rt.block_on(handle.result_receiver.receive(std::chrono::steady_clock::now() + 10s));
    }

    bool session_ended() {
        return eventually([&] { return !core.recording_active->load(); });
    }

    // Returns the raw pointer only for comparisons; the connection stays owned by the slot.
    net::WsConnection* standby() {
        return rt.block_on([](std::shared_ptr<StandbySlot> slot) -> net::Task<net::WsConnection*> {
            auto guard = co_await slot->lock();
            co_return guard->get();
        }(core.standby_stream));
    }

    void put_standby(net::WsConnectionPtr conn) {
        // Whatever connection the slot held before is replaced by the new one.
        rt.block_on([](std::shared_ptr<StandbySlot> slot, net::WsConnectionPtr c) -> net::Task<> {
            auto guard = co_await slot->lock();
            *guard = std::move(c);
        }(core.standby_stream, std::move(conn)));
    }

    // A new connection in the standby slot, once the service has taken it in too (its side of
    // the handshake may finish a moment after the client's), so that the service can end it.
    void put_new_standby() {
        const int before = service.connections();
        put_standby(open_connection());
        // Fails the test if the service never counts the new connection.
        ASSERT_TRUE(service.wait_for_connections(before + 1));
    }

    net::WsConnectionPtr open_connection() {
        // Connects straight to the service, bypassing the keepalive loop, as the loop itself would
        // do.
        auto conn = rt.block_on(net::WsConnection::connect(service.config()));
        EXPECT_TRUE(conn) << conn.message();
        // When connecting fails, the EXPECT above records the failure and a null connection is
        // returned.
        return conn ? std::move(conn).value() : nullptr;
    }

    // Only the "ws_status" events, in the order the app received them.
    std::vector<nlohmann::json> status_events() const {
        std::vector<nlohmann::json> out;
        for (const auto& e : app->events())
            if (e.name == "ws_status")
                out.push_back(e.payload);
        return out;
    }

    bool logged(const std::string& message) const { return capture->contains(message); }
    // rfind from position 0 matches only at the start of the message.
    bool logged_starting(const std::string& prefix) const {
        for (const auto& m : capture->messages())
            if (m.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    void clear_samples() {
        std::lock_guard lock(samples->mutex);
        samples->samples.clear();
    }

    // Only Warn records, which the tests count exactly to show a single failure path.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& r : capture->records())
            if (r.level == logging::Level::Warn)
                out.push_back(r.message);
        return out;
    }

    net::Runtime rt{3, 2};
    Service service;
    std::shared_ptr<quillon::testing::FakeAppHandle> app =
        std::make_shared<quillon::testing::FakeAppHandle>();
    QuillonApp core;
    SharedSampleBuffer samples = std::make_shared<SampleBuffer>();
    // At 16 kHz resampling passes the audio through, so the bytes the service receives equal
    // pcm_of of the samples.
    std::uint32_t sample_rate = 16000;
    std::shared_ptr<logging::CaptureSink> capture;
};

// A sine stepping 0.05 radians per sample, with amplitude 0.8, so no sample is clamped. `start`
// shifts the phase so that consecutive chunks differ.
inline std::vector<float> tone(std::size_t count, float start = 0.0f) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::sin(start + static_cast<float>(i) * 0.05f) * 0.8f;
    return out;
}

// The exact PCM bytes the service should receive for these samples, in a string so they can be
// compared with service.audio().
inline std::string pcm_of(const std::vector<float>& samples) {
    auto bytes = QuillonApp::f32_slice_to_pcm16_bytes(samples);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace quillon::streaming_test
