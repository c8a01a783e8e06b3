#pragma once

// The pieces that a recording's streaming session shares with the rest of the core: the
// per-recording handle, the stop signal, the slots and the timing constants.

#include "audio/sample_buffer.h"
#include "config/settings.h"
#include "core/app_handle.h"
#include "net/async_slot.h"
#include "net/bounded_queue.h"
#include "net/oneshot.h"
#include "net/service_config.h"
#include "net/ws_connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// Every timing of the session, the pump and the keepalive loop. The program always uses these
// defaults; tests shrink them to run quickly.
struct StreamTimings {
    std::chrono::milliseconds pump_period{100};
    std::chrono::milliseconds ready_timeout{10'000};
    std::chrono::milliseconds transcript_timeout{30'000};
    std::chrono::milliseconds ping_interval{30'000};
    std::chrono::milliseconds retry_delay{5'000};
    std::chrono::milliseconds return_wait{200};
};

// Where the session and the keepalive loop connect, and how long they wait.
struct StreamEnvironment {
    Result<net::ServiceConfig> service;
    StreamTimings timings;

    // The service named by the environment (see net/service_config.h) with the default timings.
    static std::shared_ptr<const StreamEnvironment> from_environment();
};

// One chunk of audio: mono signed 16-bit little-endian PCM at 16 kHz.
using AudioChunk = std::vector<std::uint8_t>;
using AudioQueue = net::BoundedQueue<AudioChunk>;
inline constexpr std::size_t kAudioQueueChunks = 32;
inline constexpr std::uint32_t kStreamSampleRate = 16'000;

// The transcript, or the session's error for it.
using TranscriptResult = Result<std::string>;
using ResultChannel = net::OneShot<TranscriptResult>;

// Numbers the recordings. The start path takes the next number before the recorder empties the
// shared sample buffer, so the latest number is the recording whose audio the buffer holds and
// whose transcription step may still come.
class RecordingCounter {
public:
    std::uint64_t begin_next() { return m_latest.fetch_add(1) + 1; }
    std::uint64_t latest() const { return m_latest.load(); }

private:
    std::atomic<std::uint64_t> m_latest{0};
};

// One recording's identity, carried by its session and its pump.
struct RecordingId {
    std::shared_ptr<const RecordingCounter> counter;
    std::uint64_t number = 0;

    // A later recording has started: the buffer holds its audio now, and this recording's
    // transcription step is over, so nothing of this session may reach the slot any more.
    bool superseded() const { return counter->latest() != number; }
};

// The link between one recording's session and its transcription step. Dropping
// `audio_sender` (reset the optional) tells the session that no more audio comes from this
// side; the queue closes once the pump's own sender is gone too.
struct WsStreamHandle {
    std::optional<AudioQueue::Sender> audio_sender;
    ResultChannel::Receiver result_receiver;
    std::uint64_t recording = 0; // the number of the recording whose session published it
};

// One recording's stop signal. The start path makes a new one for every recording, so raising
// it never reaches the session of another recording.
class StopSignal {
public:
    // The recorder has stopped: the pump's next pass takes the rest of the buffer and ends.
    void raise() { m_raised.store(true); }
    // The recording was refused (too short): nobody will collect its transcript. The pump ends
    // without sending more, the session closes its audio queue, sends its end message and
    // drops the reply, so the connection can return to standby.
    void abandon() {
        m_abandoned.store(true);
        m_raised.store(true);
    }

    bool raised() const { return m_raised.load(); }
    bool abandoned() const { return m_abandoned.load(); }

private:
    std::atomic<bool> m_raised{false};
    std::atomic<bool> m_abandoned{false};
};

// The connection status text: "connecting", "connected" or "failed". A leaf lock.
struct WsStatus {
    std::mutex mutex;
    std::string text = "connecting";

    std::string get() {
        std::lock_guard lock(mutex);
        return text;
    }
};

using WsHandleSlot = net::AsyncSlot<std::optional<WsStreamHandle>>;
using StandbySlot = net::AsyncSlot<net::WsConnectionPtr>;
using AtomicFlag = std::atomic<bool>;

// Sets the status text and tells every window ("ws_status"); an emit failure is ignored.
void set_ws_status(const AppHandlePtr& app, WsStatus& status, const std::string& text);

// What the start path hands to a recording's session.
struct WsStreamArgs {
    AppHandlePtr app; // may be empty: then no event is emitted
    AppSettings settings;
    std::shared_ptr<WsHandleSlot> ws_handle;
    std::shared_ptr<StopSignal> stop_signal;
    RecordingId recording;
    SharedSampleBuffer samples;
    std::uint32_t sample_rate = 0;
    std::shared_ptr<StandbySlot> standby_stream;
    std::shared_ptr<WsStatus> ws_status;
    std::shared_ptr<AtomicFlag> recording_active;
    std::shared_ptr<const StreamEnvironment> environment;
};

// What the session hands to its audio pump.
struct AudioPumpArgs {
    std::shared_ptr<StopSignal> stop_signal;
    RecordingId recording;
    SharedSampleBuffer samples;
    std::uint32_t sample_rate = 0;
    AudioQueue::Sender sender;
    StreamTimings timings;
};

// What the background init thread hands to the keepalive loop.
struct KeepaliveArgs {
    AppHandlePtr app;
    std::shared_ptr<StandbySlot> standby_stream;
    std::shared_ptr<AtomicFlag> recording_active;
    std::shared_ptr<WsStatus> ws_status;
    std::shared_ptr<const StreamEnvironment> environment;
};

} // namespace quillon
