#pragma once

// QuillonApp: the application core. One instance per process, kept by the shell behind one
// mutex (the QuillonApp mutex). Every field is a shared handle so that the threads and tasks
// of the dictation pipeline each hold their own reference to the same value.
//
// Lock order:
//   - The QuillonApp mutex, where it is taken at all, is taken first (by the callers).
//   - `ws_handle` and `standby_stream` are async mutexes, taken only inside tasks and never
//     while a blocking lock is held. `standby_stream` is held for the whole of a keepalive
//     ping's send, and may enclose the `ws_status` lock (failed ping), never the reverse.
//   - `ws_status` is a leaf lock. The pump holds the sample buffer's lock only while copying.
//   - `stop_signal` and `recording_active` are atomics, read and written without a lock.

#include "core/core_slots.h"
#include "core/hotkey_action.h"
#include "core/state_machine.h"
#include "core/stream_types.h"
#include "net/runtime.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// What the core needs of the desktop, handed in by start-up (tests hand in fakes).
struct CorePlatform {
    audio::AudioServicePtr audio_service;        // empty: the process-wide default service
    std::shared_ptr<InputBackend> input_backend; // the clipboard and key injector for pastes
};

// How long the transcription step waits. The program always uses these defaults.
struct TranscribeTimings {
    std::chrono::milliseconds handle_timeout{5'000};
    std::chrono::milliseconds handle_poll{50};
    std::chrono::milliseconds result_timeout{30'000};
};

// What the stop path hands to the stop task.
struct TranscribeArgs {
    std::shared_ptr<StateMachineSlot> state_machine;
    std::shared_ptr<InputSimulatorSlot> input_simulator;
    std::shared_ptr<WsHandleSlot> ws_handle;
    std::uint64_t recording = 0; // its number: only this recording's handle is taken
    std::uint64_t seconds = 0;
    AppHandlePtr app; // may be empty: then nothing is emitted, shown or counted
    TranscribeTimings timings;
};

class QuillonApp {
public:
    // Logs its creation and starts the state machine in Idle. Never fails.
    QuillonApp();
    static std::shared_ptr<QuillonApp> create();
    QuillonApp(const QuillonApp&) = delete;
    QuillonApp& operator=(const QuillonApp&) = delete;

    // --- Recording control ---

    // Starts the one-shot background init thread: the keepalive loop first, then the recorder
    // and the input simulator; "ready" on success, "error" with the recorder's message on
    // failure (the core then stays not ready). Returns at once.
    Result<void> start_background_init(AppHandlePtr app, std::optional<std::string> audio_device,
                                       CorePlatform platform);
    // Both the recorder and the input simulator are in place.
    bool is_ready() const;
    AppState current_state() const;
    // One hot-key event. In Idle a press or a toggle starts a recording and a release changes
    // nothing; in Recording any event stops it; busy states refuse it. The caller holds the
    // QuillonApp mutex.
    Result<void> handle_hotkey(const AppHandlePtr& app, HotkeyAction action = HotkeyAction::Toggle);
    // Opens the named device (or the default one) and puts it in place of the current
    // recorder; on failure the old recorder stays and keeps working.
    Result<void> reinit_recorder(const std::optional<std::string>& device);
    Result<SharedAudioLevel> start_mic_monitoring();
    void stop_mic_monitoring();

    // --- Transcription step ---

    // The stop task: runs the worker on the blocking pool; a failure resets to Idle and tells
    // the user "Transcription failed: ...".
    static net::Task<> stop_recording_and_transcribe(TranscribeArgs args);
    // The worker: wait for the handle, close the audio queue, wait for the transcript, paste it,
    // count it. Blocks its thread.
    static Result<void> transcribe_and_input(const TranscribeArgs& args);
    // The handle of recording number `recording`, taken out of the slot, or nothing within the
    // time-out. An older recording's handle is left for the handle-clearing task.
    static net::Task<std::optional<WsStreamHandle>>
    ws_transcribe(std::shared_ptr<WsHandleSlot> ws_handle, std::uint64_t recording,
                  TranscribeTimings timings);

    // --- Streaming session and audio pump ---

    // One recording's session: takes the standby connection (or connects), sends the start
    // message, waits for "ready" (a standby found dead on the way is replaced by one fresh
    // connection), publishes the handle, streams the pump's chunks, sends the
    // end message, delivers the transcript and returns the connection to standby. A session
    // whose recording was refused or superseded by the time of "ready" publishes nothing and
    // streams nothing: it sends the end message, drops the reply and returns the connection.
    // Clears `recording_active` last, on every ending. Start it detached on the runtime.
    static net::Task<> ws_stream_task(WsStreamArgs args);

    // The handle-clearing task of the start path: drops an older handle still in the slot.
    static net::Task<> clear_ws_handle(std::shared_ptr<WsHandleSlot> ws_handle);

    // Every pump period: the new samples, resampled and converted, as one chunk. Ends after the
    // pass that saw the stop signal, when the queue no longer accepts chunks, or, without
    // reading the buffer, once its recording was refused or a later one has started.
    static net::Task<> audio_pump(AudioPumpArgs args);

    // Linear interpolation in 32-bit float, each chunk on its own.
    static std::vector<float> resample_audio(std::span<const float> samples,
                                             std::uint32_t from_rate, std::uint32_t to_rate);
    // Clamped to -1..1, times 32767, truncated; NaN gives 0; two bytes per sample, low first.
    static std::vector<std::uint8_t> f32_slice_to_pcm16_bytes(std::span<const float> samples);

    // The start message: compact JSON, keys in ascending byte order. `for_log` shows the token
    // as three asterisks.
    static std::string start_message(const AppSettings& settings, bool for_log = false);

    // --- Standby connection ---

    // Keeps one connection open in `standby_stream` between recordings, pings it, reconnects
    // when it fails and keeps `ws_status`. Never ends. Start it detached on the runtime.
    static net::Task<> ws_keepalive_loop(KeepaliveArgs args);

    // What the start path hands to a recording's session, from this core's fields.
    WsStreamArgs stream_args(AppHandlePtr app, AppSettings settings, SharedSampleBuffer samples,
                             std::uint32_t sample_rate) const;
    KeepaliveArgs keepalive_args(AppHandlePtr app) const;

    // --- Fields (shared handles) ---

    std::shared_ptr<StateMachineSlot> state_machine;
    std::shared_ptr<RecorderSlot> recorder = std::make_shared<RecorderSlot>();
    std::shared_ptr<InputSimulatorSlot> input_simulator = std::make_shared<InputSimulatorSlot>();

    // The current recording's handle, published by its session after "ready".
    std::shared_ptr<WsHandleSlot> ws_handle = std::make_shared<WsHandleSlot>();
    // Numbers the recordings: the latest is the current one, the only one whose session may
    // publish its handle or read the shared sample buffer.
    std::shared_ptr<RecordingCounter> recordings = std::make_shared<RecordingCounter>();
    // The current recording's stop signal: the start path puts a new one in for every
    // recording; the stop path raises it, the too-short stop abandons it.
    std::shared_ptr<StopSignal> stop_signal = std::make_shared<StopSignal>();
    // The open connection kept between recordings.
    std::shared_ptr<StandbySlot> standby_stream = std::make_shared<StandbySlot>();
    // True from a recording's start until its session has ended.
    std::shared_ptr<AtomicFlag> recording_active = std::make_shared<AtomicFlag>(false);
    // "connecting", "connected" or "failed".
    std::shared_ptr<WsStatus> ws_status = std::make_shared<WsStatus>();

    // Where to connect and how long to wait; the same for the life of the process.
    std::shared_ptr<const StreamEnvironment> stream_environment =
        StreamEnvironment::from_environment();
    TranscribeTimings transcribe_timings;
    // The audio service the recorder is opened on (empty: the process-wide default).
    audio::AudioServicePtr audio_service;

private:
    Result<void> start_recording(const AppHandlePtr& app);
    Result<void> stop_recording(const AppHandlePtr& app);
};

} // namespace quillon
