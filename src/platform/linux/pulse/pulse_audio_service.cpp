#include "platform/linux/pulse/pulse_audio_service.h"

#include "log/logging.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_input_stream.h"
#include "platform/linux/pulse/pulse_sources.h"

#include <utility>

namespace quillon::pulse {
namespace {

std::shared_ptr<spdlog::logger> log() {
    static auto logger = logging::logger("quillon_lib::platform::linux::pulse");
    return logger;
}

class PulseSourceDevice final : public audio::AudioDevice {
public:
    PulseSourceDevice(std::shared_ptr<ConnectionKeeper> connection, SourceInfo source)
        : m_connection(std::move(connection))
        , m_source(std::move(source)) {}

    Result<std::string> name() const override { return m_source.description; }
    bool supports_input() const override { return true; }

    // Asked anew each time: the source's layout may have changed since it was listed.
    Result<audio::SupportedStreamConfig> default_input_config() const override {
        auto connection = QTRY(m_connection->get());
        auto source = find_source(*connection, m_source.name);
        if (!source)
            return fail("The audio device '" + m_source.description + "' is no longer available");
        // The server converts to whatever a client asks for; float spares the recorder a step.
        return audio::SupportedStreamConfig{source->channels, source->rate, std::nullopt,
                                            audio::SampleFormat::F32};
    }

    Result<std::unique_ptr<audio::InputStream>>
    build_input_stream(const audio::StreamConfig& config, audio::SampleFormat format,
                       audio::DataCallback on_data, audio::ErrorCallback on_error) override {
        auto connection = QTRY(m_connection->get());
        return PulseInputStream::create(std::move(connection), m_source.name, m_source.description,
                                        config, format, std::move(on_data), std::move(on_error));
    }

private:
    std::shared_ptr<ConnectionKeeper> m_connection;
    SourceInfo m_source;
};

class PulseHost final : public audio::AudioHost {
public:
    explicit PulseHost(std::shared_ptr<ConnectionKeeper> connection)
        : m_connection(std::move(connection)) {}

    std::string name() const override { return "PulseAudio"; }

    Result<std::vector<audio::AudioDevicePtr>> devices() override {
        auto sources = all_sources();
        if (!sources) {
            // Callers show their own fixed message; the cause stays in the log.
            log()->warn("Cannot list input devices: {}", sources.message());
            return sources.error();
        }
        std::vector<audio::AudioDevicePtr> out;
        out.reserve(sources->size());
        for (auto& source : sources.value())
            out.push_back(std::make_shared<PulseSourceDevice>(m_connection, std::move(source)));
        return out;
    }

    audio::AudioDevicePtr default_input_device() override {
        // The callers only learn "there is none"; the cause goes to the log.
        auto connection = m_connection->get();
        if (!connection) {
            log()->warn("No default input device: {}", connection.message());
            return nullptr;
        }
        auto name = default_source_name(*connection.value());
        if (!name) {
            log()->warn("No default input device: {}", name.message());
            return nullptr;
        }
        if (!name.value())
            return nullptr;
        auto source = find_source(*connection.value(), *name.value());
        if (!source) {
            log()->warn("No default input device: {}", source.message());
            return nullptr;
        }
        return std::make_shared<PulseSourceDevice>(m_connection, std::move(source).value());
    }

private:
    Result<std::vector<SourceInfo>> all_sources() {
        auto connection = QTRY(m_connection->get());
        return list_sources(*connection);
    }

    std::shared_ptr<ConnectionKeeper> m_connection;
};

} // namespace

PulseAudioService::PulseAudioService()
    : m_connection(std::make_shared<ConnectionKeeper>()) {}
PulseAudioService::~PulseAudioService() = default;

std::shared_ptr<audio::AudioHost> PulseAudioService::default_host() {
    return std::make_shared<PulseHost>(m_connection);
}

} // namespace quillon::pulse

namespace quillon::audio {

AudioServicePtr make_platform_audio_service() {
    return std::make_shared<pulse::PulseAudioService>();
}

} // namespace quillon::audio
