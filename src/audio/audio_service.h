#pragma once

// The audio input service as the recorder sees it: a host with its devices, each device with a
// default input configuration, and input streams that deliver interleaved sample buffers to a
// data callback and runtime failures to an error callback.
//
// Everything here is an interface (inline or pure virtual) so that a backend can implement it
// without linking the recorder, and the recorder's tests can run on a fake.

#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

constexpr std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
    case SampleFormat::I8:
        return "I8";
    case SampleFormat::I16:
        return "I16";
    case SampleFormat::I32:
        return "I32";
    case SampleFormat::I64:
        return "I64";
    case SampleFormat::U8:
        return "U8";
    case SampleFormat::U16:
        return "U16";
    case SampleFormat::U32:
        return "U32";
    case SampleFormat::U64:
        return "U64";
    case SampleFormat::F32:
        return "F32";
    case SampleFormat::F64:
        return "F64";
    }
    return "?";
}

constexpr std::size_t sample_format_bytes(SampleFormat format) {
    switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
        return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
        return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
        return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
        return 8;
    }
    return 1;
}

// Frames per buffer that a device accepts, when the service knows it.
struct BufferSizeRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
};

// What a device offers by default.
struct SupportedStreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<BufferSizeRange> buffer_size; // nullopt: the service does not say
    SampleFormat sample_format = SampleFormat::F32;
};

// The service's rendering of a default configuration, for the log.
inline std::string describe(const SupportedStreamConfig& config) {
    std::string buffer = config.buffer_size
                             ? std::to_string(config.buffer_size->min_frames) + ".." +
                                   std::to_string(config.buffer_size->max_frames) + " frames"
                             : std::string("chosen by the service");
    return "channels " + std::to_string(config.channels) + ", sample rate " +
           std::to_string(config.sample_rate) + " Hz, buffer size " + buffer + ", format " +
           std::string(sample_format_name(config.sample_format));
}

// What a stream is opened with. `fragment` is how much audio one delivered buffer should hold
// (a wish, the service may round it); zero leaves the choice to the backend, which delivers
// short buffers for the live waveform. Fewer, longer buffers cost fewer wake-ups.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::chrono::milliseconds fragment{0};
};

// One delivered buffer: interleaved samples (channel after channel) in the stream's format.
class InputBuffer {
public:
    InputBuffer(SampleFormat format, const void* data, std::size_t sample_count)
        : m_format(format)
        , m_data(data)
        , m_count(sample_count) {}

    SampleFormat format() const { return m_format; }
    std::size_t size() const { return m_count; }

    // The samples as `T`; the caller picks the type that matches `format()`.
    template <typename T>
    std::span<const T> samples() const {
        return {static_cast<const T*>(m_data), m_count};
    }

private:
    SampleFormat m_format;
    const void* m_data;
    std::size_t m_count;
};

using DataCallback = std::function<void(const InputBuffer&)>;
using ErrorCallback = std::function<void(const std::string& message)>;

// A built input stream. It delivers nothing before `play`; releasing it stops it, and no
// callback runs once the destructor has returned. Never release a stream from inside one of
// its own callbacks.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual Result<void> play() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // The name users see; an error when the service cannot read it.
    virtual Result<std::string> name() const = 0;
    virtual bool supports_input() const = 0;
    virtual Result<SupportedStreamConfig> default_input_config() const = 0;
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                    SampleFormat format,
                                                                    DataCallback on_data,
                                                                    ErrorCallback on_error) = 0;
};

using AudioDevicePtr = std::shared_ptr<AudioDevice>;

class AudioHost {
public:
    virtual ~AudioHost() = default;
    virtual std::string name() const = 0;
    // Every device of the host, in the host's order; some may offer no input.
    virtual Result<std::vector<AudioDevicePtr>> devices() = 0;
    // nullptr when the host has no default input device. The device stands for the default of
    // the moment: a stream built on it later opens on whatever is the default then.
    virtual AudioDevicePtr default_input_device() = 0;
};

class AudioService {
public:
    virtual ~AudioService() = default;
    virtual std::shared_ptr<AudioHost> default_host() = 0;
};

using AudioServicePtr = std::shared_ptr<AudioService>;

// The process-wide service: the platform's own unless a test has installed another one.
AudioServicePtr default_audio_service();
// Installs `service` as the process-wide one; nullptr goes back to the platform's service.
void set_default_audio_service(AudioServicePtr service);

// The platform's service, provided by the backend library linked into the program.
AudioServicePtr make_platform_audio_service();

} // namespace quillon::audio
