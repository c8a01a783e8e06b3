#pragma once

// AudioRecorder: one opened input device with up to two streams on it.
//   - the recording stream turns every buffer into mono float samples, appends them to the
//     shared sample buffer (read by the audio pump) and feeds the optional waveform callback;
//   - the level stream keeps the RMS level of the latest buffer in a shared level value. Its
//     buffers are as long as the meter's period (`kLevelFragment`): a level read every 80 ms
//     then covers all the audio, and the stream wakes its thread a quarter as often.
//
// Locks: the sample-buffer lock may enclose the waveform tap's lock, never the reverse; the
// level lock is a leaf. Operations are called by one thread at a time (the owner's lock); the
// stream callbacks run on the audio service's threads.

#include "audio/audio_service.h"
#include "audio/sample_buffer.h"
#include "audio/waveform_tap.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// The length of the level stream's buffers: the period at which the meter reads the level.
inline constexpr std::chrono::milliseconds kLevelFragment{80};

// The level of the latest buffer of the level stream; 0.0 while nothing is monitored.
struct AudioLevel {
    std::mutex mutex;
    float value = 0.0f;
};

using SharedAudioLevel = std::shared_ptr<AudioLevel>;

class AudioRecorder {
public:
    // Opens the input device called `device_name` (exact match; the first of equal names), or
    // the default input device when none is given, on the process-wide audio service. The
    // default is followed: each stream start opens on the default of that moment.
    static Result<AudioRecorder> new_with_device(const std::optional<std::string>& device_name);
    // The same on a given service (tests hand in a fake).
    static Result<AudioRecorder> new_with_device(const audio::AudioServicePtr& service,
                                                 const std::optional<std::string>& device_name);

    AudioRecorder(AudioRecorder&& other) noexcept = default;
    // Releases this recorder's streams first (stopping a recording), then takes over `other`.
    AudioRecorder& operator=(AudioRecorder&& other) noexcept;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;
    ~AudioRecorder();

    Result<void> start_recording();
    // The samples of the recording. The shared buffer keeps them until the next start, so the
    // pump's last pass still finds the tail.
    Result<std::vector<float>> stop_recording();

    Result<void> start_monitoring();
    void stop_monitoring();

    // Installs the waveform callback for the next recording: of every `interval`-th buffer the
    // samples at positions 0, step, 2*step, ... A running recording keeps its callback.
    void set_waveform_callback(std::size_t step, std::size_t interval, WaveformCallback callback);

    bool is_recording() const { return m_stream != nullptr; }
    bool is_monitoring() const { return m_monitor_stream != nullptr; }

    const SharedSampleBuffer& sample_buffer() const { return m_samples; }
    const SharedAudioLevel& level() const { return m_level; }
    std::uint32_t sample_rate() const { return m_config.sample_rate; }
    std::uint16_t channels() const { return m_config.channels; }

private:
    AudioRecorder(audio::StreamConfig config, audio::AudioDevicePtr device);
    void release();

    audio::StreamConfig m_config;
    audio::AudioDevicePtr m_input_device;
    SharedSampleBuffer m_samples;
    SharedAudioLevel m_level;
    std::unique_ptr<audio::InputStream> m_stream; // set exactly while recording
    std::unique_ptr<audio::InputStream> m_monitor_stream;
    SharedWaveformTap m_waveform_callback;
};

} // namespace quillon
