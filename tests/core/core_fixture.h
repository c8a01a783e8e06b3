/*
 * Builds a QuillonApp for each test on fake audio, input and application-handle objects, with a
 * local speech service started in SetUp. Logs are captured at debug level so tests can assert on
 * log lines. make_app puts the service's config and shortened stream and transcribe timings into
 * the app before its background init, then can wait until it is ready with a connected standby
 * link. Tests drive the app through hotkey, speak and dictate, which push tone samples into the
 * stream the recording opened. They then poll the state, the window log or the session end with
 * the wait helpers.
 */
#pragma once

// A QuillonApp on fakes of the desktop (audio service, clipboard and keys, application handle)
// talking to the local speech service over real TLS on loopback.

#include "config/history.h"
#include "config/usage.h"
#include "core/app.h"
#include "fixtures/fake_app_handle.h"
#include "fixtures/fake_audio_service.h"
#include "fixtures/speech_service/speech_service.h"
#include "log/logging.h"
#include "system/input_fakes.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace quillon::testing {

using Behaviour = SpeechService::Behaviour;
using Reply = SpeechService::Reply;

inline Behaviour transcript_is(std::string text) {
    Behaviour b;
    b.transcript = std::move(text);
    return b;
}
inline Behaviour ready_reply(Reply reply) {
    Behaviour b;
    b.ready.reply = reply;
    return b;
}
inline Behaviour result_reply(Reply reply, std::string text = {},
                              std::chrono::milliseconds delay = {}) {
    Behaviour b;
    b.result.reply = reply;
    b.result.text = std::move(text);
    b.result.delay = delay;
    return b;
}

class CoreFixture : public ::testing::Test {
protected:
    // Capture rate of the fake microphone; the recording tests expect one second at this rate to
    // reach the service as 16,000 samples.
    static constexpr std::uint32_t kRate = 48'000;

    void SetUp() override {
        // Capture starts before anything logs, and debug level keeps messages such as the timing
        // lines that tests search for.
        capture = logging::start_capture();
        logging::set_level(logging::Level::Debug);
        data_dir = std::filesystem::temp_directory_path() /
                   ("quillon-core-test-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(data_dir);
        std::filesystem::create_directories(data_dir);
        handle = std::make_shared<FakeAppHandle>(data_dir);
        handle->add_window("recording");
        audio_service = std::make_shared<FakeAudioService>();
        device = audio_service->add_device("Test Mic",
                                           {1, kRate, std::nullopt, audio::SampleFormat::F32});
        audio_service->set_default_device(device);
        input_world = std::make_shared<FakeInputWorld>();
        // Started before any app is made, so make_app can hand the service's config to the stream
        // environment.
        speech.start();
    }

    void TearDown() override {
        logging::stop_capture(capture);
        logging::set_level(logging::Level::Info);
    }

    // A core whose background init has finished (or failed, when `expect_ready` is false).
    std::shared_ptr<QuillonApp> make_app(bool expect_ready = true) {
        auto app = QuillonApp::create();
        StreamTimings timings;
        timings.ping_interval = std::chrono::milliseconds(500);
        timings.retry_delay = std::chrono::milliseconds(200);
        app->stream_environment =
            std::make_shared<StreamEnvironment>(StreamEnvironment{speech.config(), timings});
        // These are 1.5 s each; the tests' result delayed 3 s and ready delayed 3.5 s outlast
        // them, giving the transcript-timeout and not-ready errors.
        app->transcribe_timings.handle_timeout = std::chrono::milliseconds(1500);
        app->transcribe_timings.result_timeout = std::chrono::milliseconds(1500);
        EXPECT_TRUE(app->start_background_init(
            handle, std::nullopt,
            CorePlatform{audio_service, std::make_shared<FakeInputBackend>(input_world)}));
        // With expect_ready false nothing is awaited, so a test of a failed init waits for its own
        // error event.
        if (expect_ready) {
            EXPECT_TRUE(handle->wait_for("ready"));
            // The standby connection is open before the first recording.
            EXPECT_TRUE(handle->wait_for("ws_status", "connected"));
        }
        return app;
    }

    // Delivers `seconds` of a quiet tone to the running recording stream.
    void speak(double seconds) {
        auto stream = device->latest_stream();
        ASSERT_TRUE(stream);
        // The length is truncated: 0.2 s gives 9,600 samples and 1.49 s gives 71,520.
        std::vector<float> buffer(static_cast<std::size_t>(seconds * kRate), 0.25f);
        ASSERT_TRUE(stream->deliver(buffer));
    }

    Result<void> hotkey(QuillonApp& app, HotkeyAction action = HotkeyAction::Toggle) {
        return app.handle_hotkey(handle, action);
    }

    // Press, sound, release, and wait until the dictation has ended either way.
    void dictate(QuillonApp& app, double seconds, const char* end_event = "history_updated") {
        // Events are cleared first so the wait below only sees this dictation's end event; failing
        // cases pass "error" as end_event.
        handle->clear();
        ASSERT_TRUE(hotkey(app));
        speak(seconds);
        ASSERT_TRUE(hotkey(app));
        EXPECT_TRUE(handle->wait_for(end_event));
    }

    bool wait_idle(QuillonApp& app) {
        // Polls 200 times at 20 ms, about four seconds, before giving up; the two wait helpers
        // below use the same budget.
        for (int i = 0; i < 200; ++i) {
            if (app.current_state() == AppState::Idle)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The window is hidden last in every ending; wait for it.
    bool wait_hidden() {
        for (int i = 0; i < 200; ++i) {
            auto log = handle->window_log();
            if (!log.empty() && log.back() == "hide recording")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The session of the last recording has ended (its connection is back in standby).
    bool wait_session_ended(QuillonApp& app) {
        for (int i = 0; i < 200; ++i) {
            if (!app.recording_active->load())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        // Payloads of the "error" events, in the order they were emitted.
        for (const auto& e : handle->events())
            if (e.name == "error")
                out.push_back(e.payload.get<std::string>());
        return out;
    }

    std::shared_ptr<logging::CaptureSink> capture;
    std::filesystem::path data_dir;
    std::shared_ptr<FakeAppHandle> handle;
    std::shared_ptr<FakeAudioService> audio_service;
    FakeDevicePtr device;
    std::shared_ptr<FakeInputWorld> input_world;
    SpeechService speech;
};

} // namespace quillon::testing
