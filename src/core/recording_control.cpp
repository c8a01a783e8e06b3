// The core's entry points: creation, background initialisation, readiness, the hot-key paths
// and the recorder's replacement. Callers hold the QuillonApp mutex around every member call.

#include "core/app.h"
#include "core/recording_window_ops.h"
#include "log/logging.h"

#include <cmath>
#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace quillon {
namespace {

auto log() {
    return logging::logger("quillon_lib::core::app");
}

// The settings a recording starts with: settings.json in the data directory ("." without one),
// the defaults when there is no handle or the file cannot be read.
AppSettings recording_settings(const AppHandlePtr& app) {
    if (!app)
        return AppSettings::defaults();
    return AppSettings::load_from_file(settings_path(app.get())).value_or(AppSettings::defaults());
}

Result<void> emit_or_fail(const AppHandlePtr& app, const std::string& event,
                          const nlohmann::json& payload) {
    if (auto emitted = app->emit(event, payload); !emitted)
        return fail(fmt::format("Failed to emit event: {}", emitted.message()));
    return ok();
}

// Whole seconds of a recording: rounded half away from zero; negative gives 0.
std::uint64_t whole_seconds(float duration) {
    float rounded = std::round(duration);
    return rounded <= 0.0f ? 0 : static_cast<std::uint64_t>(rounded);
}

Result<AudioRecorder> open_recorder(const audio::AudioServicePtr& service,
                                    const std::optional<std::string>& device) {
    if (service)
        return AudioRecorder::new_with_device(service, device);
    return AudioRecorder::new_with_device(device);
}

} // namespace

QuillonApp::QuillonApp() {
    log()->info("Creating QuillonApp...");
    state_machine = std::make_shared<StateMachineSlot>();
}

std::shared_ptr<QuillonApp> QuillonApp::create() {
    return std::make_shared<QuillonApp>();
}

Result<void> QuillonApp::start_background_init(AppHandlePtr app,
                                               std::optional<std::string> audio_device,
                                               CorePlatform platform) {
    audio_service = platform.audio_service;
    auto keepalive = keepalive_args(app);
    auto recorder_slot = recorder;
    auto input_slot = input_simulator;
    auto body = [app = std::move(app), audio_device = std::move(audio_device),
                 platform = std::move(platform), keepalive = std::move(keepalive), recorder_slot,
                 input_slot]() mutable {
        log()->info("Background init thread started");
        // The standby connection opens while the microphone is being opened.
        net::Runtime::global().spawn("ws_keepalive_loop", ws_keepalive_loop(std::move(keepalive)));

        auto opened = open_recorder(platform.audio_service, audio_device);
        if (!opened) {
            log()->error("Failed to create audio recorder: {}", opened.message());
            if (app)
                (void)app->emit("error", opened.message());
            return;
        }
        {
            std::lock_guard lock(recorder_slot->mutex);
            recorder_slot->recorder.emplace(std::move(opened).value());
        }
        log()->info("Audio recorder ready");
        {
            std::lock_guard lock(input_slot->mutex);
            input_slot->simulator.emplace(platform.input_backend);
            input_slot->in_place = true;
        }
        log()->info("Input simulator ready");
        log()->info("All components initialized");
        if (app)
            (void)app->emit("ready", nullptr);
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        return fail("failed to spawn thread");
    }
    return ok();
}

bool QuillonApp::is_ready() const {
    {
        std::lock_guard lock(recorder->mutex);
        if (!recorder->recorder)
            return false;
    }
    // Not the simulator's lock: a paste holds it throughout.
    return input_simulator->in_place.load();
}

AppState QuillonApp::current_state() const {
    std::lock_guard lock(state_machine->mutex);
    return state_machine->machine.current();
}

Result<void> QuillonApp::handle_hotkey(const AppHandlePtr& app, HotkeyAction action) {
    AppState entry = current_state();
    log()->info("Hotkey triggered, state: {}", to_string(entry));
    if (!is_ready()) {
        log()->warn("App not ready, ignoring hotkey");
        return ok();
    }
    {
        std::lock_guard lock(state_machine->mutex);
        auto now = state_machine->machine.current();
        if (now == AppState::Transcribing || now == AppState::Inputting || now == AppState::Error) {
            log()->warn("Cannot handle hotkey in state {}", to_string(entry));
            return ok();
        }
    }
    switch (entry) {
    case AppState::Idle:
        // A release here belongs to a press that was refused while the core was busy (the user
        // pressed again during the transcription or the paste). Starting on it would turn the
        // hot key round: every later recording would run from a release to the next press and
        // hold the silence between the user's sentences.
        if (action == HotkeyAction::Release) {
            log()->debug("Hotkey released in state idle, no recording to stop");
            return ok();
        }
        return start_recording(app);
    case AppState::Recording:
        return stop_recording(app);
    default:
        log()->warn("Unexpected state: {}", to_string(entry));
        return ok();
    }
}

Result<void> QuillonApp::start_recording(const AppHandlePtr& app) {
    log()->info("Starting recording...");
    {
        std::lock_guard lock(state_machine->mutex);
        QTRY(state_machine->machine.handle_event(StateEvent::HotkeyPressed{}));
    }
    if (app) {
        QTRY(emit_or_fail(app, "state_changed", "recording"));
        if (auto shown = show_recording_window(*app); !shown)
            return fail(fmt::format("Failed to show recording window: {}", shown.message()));
    }

    SharedSampleBuffer samples;
    std::uint32_t sample_rate = 0;
    {
        std::lock_guard lock(recorder->mutex);
        if (!recorder->recorder) {
            if (app) {
                (void)app->emit("error", "Recorder not initialized");
                close_recording_window(*app);
            }
            return fail("Recorder not initialized");
        }
        auto& active = *recorder->recorder;
        if (app) {
            active.set_waveform_callback(20, 3, [app](const std::vector<float>& values) {
                // The bars exist only in the overlay; without it nobody draws them.
                if (app->has_window(kRecordingWindowLabel))
                    (void)app->emit("audio_data", values);
            });
        }
        // Numbered before the recorder empties the shared buffer: an older session that sees
        // this number reads nothing more from the buffer, which from here on holds this
        // recording's audio.
        recordings->begin_next();
        QTRY(active.start_recording());
        log()->info("Recording started");
        samples = active.sample_buffer();
        sample_rate = active.sample_rate();
    }

    // A fresh stop signal for this recording: raising or abandoning it reaches only its own
    // session and pump.
    stop_signal = std::make_shared<StopSignal>();

    AppSettings settings = recording_settings(app);
    recording_active->store(true);
    log()->debug("[WS] recording_active=true; spawning ws_stream_task");
    // The older handle is cleared before this recording's session may publish its own: run
    // apart, a late clearing could drop the new handle and close its audio queue early.
    auto clear_then_stream = [](std::shared_ptr<WsHandleSlot> slot,
                                WsStreamArgs args) -> net::Task<> {
        // Named values: g++ 12 mishandles temporaries inside co_await expressions.
        auto clearing = clear_ws_handle(std::move(slot));
        co_await std::move(clearing);
        auto session = ws_stream_task(std::move(args));
        co_await std::move(session);
    };
    net::Runtime::global().spawn(
        "ws_stream_task",
        clear_then_stream(ws_handle,
                          stream_args(app, std::move(settings), std::move(samples), sample_rate)));
    return ok();
}

Result<void> QuillonApp::stop_recording(const AppHandlePtr& app) {
    log()->info("Stopping recording...");
    std::uint64_t seconds = 0;
    {
        std::unique_lock lock(recorder->mutex);
        if (!recorder->recorder) {
            if (app)
                (void)app->emit("error", "Recorder not initialized");
            return fail("Recorder not initialized");
        }
        auto& active = *recorder->recorder;
        std::vector<float> captured = QTRY(active.stop_recording());
        std::uint32_t rate = active.sample_rate();
        float duration =
            rate == 0 ? 0.0f : static_cast<float>(captured.size()) / static_cast<float>(rate);
        log()->info("Recording done: {} samples, {} Hz, {:.2f}s", captured.size(), rate, duration);

        if (duration < 0.3f) {
            log()->warn("Recording too short ({:.2f}s), ignoring", duration);
            if (app) {
                (void)app->emit("error", fmt::format("Recording too short ({:.2f}s)", duration));
                (void)app->emit("state_changed", "idle");
                close_recording_window(*app);
            }
            // Nobody will collect this recording's transcript: end its session and pump now,
            // so they neither read the next recording's audio nor keep the connection.
            stop_signal->abandon();
            {
                std::lock_guard machine_lock(state_machine->mutex);
                state_machine->machine.reset();
            }
            return ok();
        }
        seconds = whole_seconds(duration);
    }

    {
        std::lock_guard lock(state_machine->mutex);
        QTRY(state_machine->machine.handle_event(StateEvent::HotkeyPressed{}));
    }
    if (app)
        QTRY(emit_or_fail(app, "state_changed", "transcribing"));
    // Raised only now that the recorder has stopped, so the pump's pass that sees it finds
    // every sample of the recording.
    stop_signal->raise();

    net::Runtime::global().spawn(
        "stop_recording_and_transcribe",
        stop_recording_and_transcribe({state_machine, input_simulator, ws_handle,
                                       recordings->latest(), seconds, app, transcribe_timings}));
    return ok();
}

Result<void> QuillonApp::reinit_recorder(const std::optional<std::string>& device) {
    AudioRecorder fresh = QTRY(open_recorder(audio_service, device));
    std::lock_guard lock(recorder->mutex);
    // The old recorder is released under the lock; its streams stop.
    recorder->recorder = std::move(fresh);
    return ok();
}

Result<SharedAudioLevel> QuillonApp::start_mic_monitoring() {
    std::lock_guard lock(recorder->mutex);
    if (!recorder->recorder)
        return fail("Recorder not initialized");
    QTRY(recorder->recorder->start_monitoring());
    return recorder->recorder->level();
}

void QuillonApp::stop_mic_monitoring() {
    std::lock_guard lock(recorder->mutex);
    if (recorder->recorder)
        recorder->recorder->stop_monitoring();
}

} // namespace quillon
