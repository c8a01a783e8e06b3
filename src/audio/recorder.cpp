/*
 * Records mono float samples from one input device, and on a separate stream reports the live
 * input level. A recorder is built on a named or default device and keeps that device's default
 * channel count and rate for its whole life. Each start re-reads the device's default sample
 * format and accepts only I16, U16 and F32. The recording callback mixes each buffer to mono and
 * appends it to a shared, mutex-guarded buffer, which stop_recording copies out. The monitoring
 * callback stores each buffer's RMS in a shared level, and both streams are released before the
 * recorder is destroyed or moved over.
 */
#include "audio/recorder.h"

#include "audio/mono_mix.h"
#include "log/logging.h"

#include <utility>

namespace quillon {
namespace {

using audio::InputBuffer;
using audio::SampleFormat;

// The static is initialised on the first call, and every later call returns that same logger.
std::shared_ptr<spdlog::logger> log() {
    static auto logger = logging::logger("quillon_lib::audio::recorder");
    return logger;
}

// These are the only formats with_typed_samples can type, so both start paths refuse any other
// format before a stream is built.
bool is_accepted(SampleFormat format) {
    return format == SampleFormat::I16 || format == SampleFormat::U16 ||
           format == SampleFormat::F32;
}

// Calls `body` with the buffer's samples typed by `format` (one of the accepted formats).
template <typename Body>
void with_typed_samples(SampleFormat format, const InputBuffer& buffer, Body& body) {
    switch (format) {
    case SampleFormat::I16:
        body(buffer.samples<std::int16_t>());
        break;
    case SampleFormat::U16:
        body(buffer.samples<std::uint16_t>());
        break;
    default:
        body(buffer.samples<float>());
        break;
    }
}

// The callback holds its own handles to the sample buffer and to the waveform tap, so both stay
// alive as long as the stream keeps the callback.
audio::DataCallback recording_callback(SampleFormat format, SharedSampleBuffer buffer,
                                       std::size_t channels, SharedWaveformTap waveform) {
    // `mono` is reused from buffer to buffer: the service calls one stream's callback from one
    // thread at a time.
    return [format, buffer = std::move(buffer), channels, waveform = std::move(waveform),
            mono = std::vector<float>()](const InputBuffer& data) mutable {
        mono.clear();
        // Example: a stereo I16 buffer {16384, 0, -32768, -32768} becomes the mono samples {0.25,
        // -1.0}.
        auto convert = [&](auto samples) { audio::append_mono(samples, channels, mono); };
        // Converting before taking the lock keeps the pump's wait short; the order of samples
        // in the buffer is the order of arrival either way.
        with_typed_samples(format, data, convert);
        std::lock_guard lock(buffer->mutex);
        buffer->samples.insert(buffer->samples.end(), mono.begin(), mono.end());
        // The tap receives exactly the samples just appended, and it runs while the buffer lock is
        // held, so its time adds to the wait of anyone else taking that lock.
        if (waveform)
            (*waveform)(mono);
    };
}

audio::DataCallback level_callback(SampleFormat format, SharedAudioLevel level,
                                   std::size_t channels) {
    return [format, level = std::move(level), channels,
            mono = std::vector<float>()](const InputBuffer& data) mutable {
        mono.clear();
        auto convert = [&](auto samples) { audio::append_mono(samples, channels, mono); };
        with_typed_samples(format, data, convert);
        // Each buffer overwrites the previous value, so a reader sees only the latest buffer's
        // level, never an average over several buffers.
        float value = audio::rms(mono);
        std::lock_guard lock(level->mutex);
        level->value = value;
    };
}

Error unsupported(SampleFormat format) {
    return fail("Unsupported sample format: " + std::string(audio::sample_format_name(format)));
}

// The first input device whose readable name matches exactly is returned; with duplicate names, a
// later device is never chosen.
Result<audio::AudioDevicePtr> find_device(audio::AudioHost& host, const std::string& name) {
    auto devices = host.devices();
    if (!devices)
        return fail("Failed to enumerate input devices");
    for (auto& device : devices.value()) {
        if (!device || !device->supports_input())
            continue;
        auto device_name = device->name();
        if (device_name && device_name.value() == name)
            return device;
    }
    return fail("Device '" + name + "' not found");
}

} // namespace

Result<AudioRecorder>
AudioRecorder::new_with_device(const std::optional<std::string>& device_name) {
    return new_with_device(audio::default_audio_service(), device_name);
}

Result<AudioRecorder>
AudioRecorder::new_with_device(const audio::AudioServicePtr& service,
                               const std::optional<std::string>& device_name) {
    auto host = service->default_host();
    log()->info("Audio host: {}", host->name());

    audio::AudioDevicePtr device;
    if (device_name) {
        device = QTRY(find_device(*host, *device_name));
    } else {
        device = host->default_input_device();
        if (!device)
            return fail("No default input device found");
    }

    auto name = QTRY(device->name());
    log()->info("Input device: {}", name);

    auto defaults = device->default_input_config();
    if (!defaults)
        return fail("Failed to get default input config");
    log()->debug("Device default config: {}", audio::describe(defaults.value()));

    // Kept for the recorder's life, also when it follows the default and a later default has
    // another layout: its streams still ask for this one, the service converts, and the
    // samples stay at the rate the pump reads them at.
    audio::StreamConfig config{defaults->channels, defaults->sample_rate};
    log()->info("Recording config: {} ch, {} Hz", config.channels, config.sample_rate);
    return AudioRecorder(config, std::move(device));
}

// A newly built recorder already has its sample buffer and level, which the streams it opens later
// share with it.
AudioRecorder::AudioRecorder(audio::StreamConfig config, audio::AudioDevicePtr device)
    : m_config(config)
    , m_input_device(std::move(device))
    , m_samples(std::make_shared<SampleBuffer>())
    , m_level(std::make_shared<AudioLevel>()) {}

// The target's own streams are released first, stopping any recording in progress, before the
// source's streams and shared handles take their place.
AudioRecorder& AudioRecorder::operator=(AudioRecorder&& other) noexcept {
    if (this != &other) {
        release();
        m_config = other.m_config;
        m_input_device = std::move(other.m_input_device);
        m_samples = std::move(other.m_samples);
        m_level = std::move(other.m_level);
        m_stream = std::move(other.m_stream);
        m_monitor_stream = std::move(other.m_monitor_stream);
        m_waveform_callback = std::move(other.m_waveform_callback);
    }
    return *this;
}

AudioRecorder::~AudioRecorder() {
    release();
}

// A recording in progress is stopped through stop_recording. Its copy of the samples is discarded
// and a failure is only logged, because release runs from the destructor and from move assignment.
void AudioRecorder::release() {
    if (is_recording()) {
        auto stopped = stop_recording();
        if (!stopped)
            log()->warn("Failed to stop recording on drop: {}", stopped.message());
    }
    m_stream.reset();
    // The level is left as it is: whoever holds its handle keeps the last value.
    m_monitor_stream.reset();
}

Result<void> AudioRecorder::start_recording() {
    if (is_recording()) {
        log()->warn("Already recording");
        return ok();
    }
    {
        // Each recording starts from an empty buffer, and the previous samples are dropped here
        // even if a later step of this start fails.
        std::lock_guard lock(m_samples->mutex);
        m_samples->samples.clear();
    }

    // The format is read afresh at every start, while the channel count and rate stay the ones
    // fixed at construction.
    auto defaults = QTRY(m_input_device->default_input_config());
    const SampleFormat format = defaults.sample_format;
    log()->info("Sample format: {}", audio::sample_format_name(format));
    if (!is_accepted(format))
        return unsupported(format);

    auto on_error = [](const std::string& message) {
        log()->error("Audio stream error: {}", message);
    };
    // The stream asks for the stored configuration, not for the defaults just read.
    auto stream = QTRY(m_input_device->build_input_stream(
        m_config, format,
        recording_callback(format, m_samples, m_config.channels, m_waveform_callback), on_error));
    // On a play failure the built stream is destroyed on return, and m_stream stays empty.
    if (!stream->play())
        return fail("Failed to start audio stream");

    m_stream = std::move(stream);
    log()->info("Recording started");
    return ok();
}

Result<std::vector<float>> AudioRecorder::stop_recording() {
    if (!is_recording()) {
        log()->warn("Not recording");
        return std::vector<float>{};
    }
    // Released before the buffer lock is taken: the stream's callback takes that lock, and the
    // release waits for a running callback.
    m_stream.reset();

    std::vector<float> copy;
    {
        std::lock_guard lock(m_samples->mutex);
        // The samples are copied, not moved, so the shared buffer keeps them until the next start
        // clears it.
        copy = m_samples->samples;
    }
    // The samples are mono, so their count divided by the rate gives seconds: 48000 samples at
    // 48000 Hz log as 1.00s.
    const float seconds =
        static_cast<float>(copy.size()) / static_cast<float>(m_config.sample_rate);
    log()->info("Recording stopped: {} samples, {:.2f}s, {} Hz", copy.size(), seconds,
                m_config.sample_rate);
    return copy;
}

Result<void> AudioRecorder::start_monitoring() {
    if (is_monitoring())
        return ok();

    auto defaults = QTRY(m_input_device->default_input_config());
    const SampleFormat format = defaults.sample_format;
    if (!is_accepted(format))
        return unsupported(format);

    auto on_error = [](const std::string& message) {
        log()->error("Monitor stream error: {}", message);
    };
    // This is a copy of the recording configuration with only the fragment changed; monitoring
    // opens its own stream and can run beside a recording.
    audio::StreamConfig level_config = m_config;
    level_config.fragment = kLevelFragment;
    auto stream = QTRY(m_input_device->build_input_stream(
        level_config, format, level_callback(format, m_level, m_config.channels), on_error));
    if (!stream->play())
        return fail("Failed to start monitor stream");

    m_monitor_stream = std::move(stream);
    log()->info("Mic monitoring started");
    return ok();
}

void AudioRecorder::stop_monitoring() {
    // The stream is released before the level is zeroed, so no late callback can overwrite the
    // zero.
    m_monitor_stream.reset();
    {
        std::lock_guard lock(m_level->mutex);
        m_level->value = 0.0f;
    }
    log()->info("Mic monitoring stopped");
}

void AudioRecorder::set_waveform_callback(std::size_t step, std::size_t interval,
                                          WaveformCallback callback) {
    // Only the stored handle is replaced: a recording already running keeps the tap it captured,
    // and the new tap takes effect at the next start_recording.
    m_waveform_callback = std::make_shared<WaveformTap>(step, interval, std::move(callback));
}

} // namespace quillon
