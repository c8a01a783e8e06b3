#include "platform/linux/pulse/pulse_audio_service.h"

#include "log/logging.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_source_devices.h"
#include "platform/linux/pulse/pulse_sources.h"

#include <utility>

namespace quillon::pulse {
namespace {

std::shared_ptr<spdlog::logger> log() {
    static auto logger = logging::logger("quillon_lib::platform::linux::pulse");
    return logger;
}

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
            out.push_back(make_source_device(m_connection, std::move(source)));
        return out;
    }

    // The device that follows the server's default source. Whether there is one is checked
    // here, so that a recorder for the default is not opened on a server without sources.
    audio::AudioDevicePtr default_input_device() override {
        // The callers only learn "there is none"; the cause goes to the log.
        auto connection = m_connection->get();
        if (!connection) {
            log()->warn("No default input device: {}", connection.message());
            return nullptr;
        }
        auto source = default_source(*connection.value());
        if (!source) {
            log()->warn("No default input device: {}", source.message());
            return nullptr;
        }
        return make_default_source_device(m_connection);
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
