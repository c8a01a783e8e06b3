/*
 * Wraps sound-server sources as audio devices: one bound to a source named when it was listed, and
 * one that follows the server's default. Both hold a ConnectionKeeper and call its get() again on
 * every request, so each query or stream runs on whatever connection it yields at that moment.
 * Device queries go through the pulse_sources lookups (find_source, default_source). Stream
 * building hands the connection to PulseInputStream::create, with the source's name for the named
 * device and no source for the default one. The offered configuration is the source's own channels
 * and rate with float samples.
 */
#include "platform/linux/pulse/pulse_source_devices.h"

#include "log/logging.h"
#include "platform/linux/pulse/pulse_input_stream.h"

#include <optional>
#include <utility>

namespace quillon::pulse {
namespace {

// Built once, on the first call, as a function-local static; later calls share the same logger.
std::shared_ptr<spdlog::logger> log() {
    static auto logger = logging::logger("quillon_lib::platform::linux::pulse");
    return logger;
}

// The server converts to whatever a client asks for; float spares the recorder a step.
audio::SupportedStreamConfig config_of(const SourceInfo& source) {
    // For a source with 2 channels at 48000 Hz this yields {2, 48000, unset, F32}; only the third
    // field is left empty.
    return audio::SupportedStreamConfig{source.channels, source.rate, std::nullopt,
                                        audio::SampleFormat::F32};
}

// Device for one source; m_source is the snapshot from the listing and supplies the name and the
// message text, while the configuration is fetched again on each call.
class PulseSourceDevice final : public audio::AudioDevice {
public:
    PulseSourceDevice(std::shared_ptr<ConnectionKeeper> connection, SourceInfo source)
        : m_connection(std::move(connection))
        , m_source(std::move(source)) {}

    // Comes from the stored snapshot, so it never fails and does not follow a description changed
    // on the server since the listing.
    Result<std::string> name() const override { return m_source.description; }
    bool supports_input() const override { return true; }

    // Asked anew each time: the source's layout may have changed since it was listed.
    Result<audio::SupportedStreamConfig> default_input_config() const override {
        // QTRY returns the keeper's error at once, so no lookup runs without a connection.
        auto connection = QTRY(m_connection->get());
        // Looked up by the server's identifier, not by the description, which only labels the
        // device.
        auto source = find_source(*connection, m_source.name);
        // Every failure of find_source, whether the source is gone or the query itself failed,
        // ends here with the same message; the lookup's own reason is dropped.
        if (!source)
            return fail("The audio device '" + m_source.description + "' is no longer available");
        return config_of(source.value());
    }

    Result<std::unique_ptr<audio::InputStream>>
    build_input_stream(const audio::StreamConfig& config, audio::SampleFormat format,
                       audio::DataCallback on_data, audio::ErrorCallback on_error) override {
        auto connection = QTRY(m_connection->get());
        // The source's name pins the stream to that source; the description is passed only for
        // messages.
        return PulseInputStream::create(std::move(connection), m_source.name, m_source.description,
                                        config, format, std::move(on_data), std::move(on_error));
    }

private:
    std::shared_ptr<ConnectionKeeper> m_connection;
    SourceInfo m_source;
};

// Device with no source of its own: each call asks the server which source is its default right
// then, so two calls can describe different sources.
class PulseDefaultSourceDevice final : public audio::AudioDevice {
public:
    explicit PulseDefaultSourceDevice(std::shared_ptr<ConnectionKeeper> connection)
        : m_connection(std::move(connection)) {}

    // Fails with default_source's message when there is no connection or the server has no default
    // source.
    Result<std::string> name() const override { return QTRY(current()).description; }
    bool supports_input() const override { return true; }

    Result<audio::SupportedStreamConfig> default_input_config() const override {
        return config_of(QTRY(current()));
    }

    Result<std::unique_ptr<audio::InputStream>>
    build_input_stream(const audio::StreamConfig& config, audio::SampleFormat format,
                       audio::DataCallback on_data, audio::ErrorCallback on_error) override {
        auto connection = QTRY(m_connection->get());
        // Asked for the messages and the log only: the stream itself goes wherever the
        // server puts a stream without a source, which is its own policy to decide.
        auto source = QTRY(default_source(*connection));
        // The default is queried and the stream opened as two separate requests, so the logged
        // name is the default as it stood at query time.
        log()->info("Default input device: {}", source.description);
        return PulseInputStream::create(std::move(connection), std::nullopt, source.description,
                                        config, format, std::move(on_data), std::move(on_error));
    }

private:
    // Shared by name() and default_input_config(): one connection fetch and one default query per
    // call, with nothing cached.
    Result<SourceInfo> current() const {
        auto connection = QTRY(m_connection->get());
        return default_source(*connection);
    }

    std::shared_ptr<ConnectionKeeper> m_connection;
};

} // namespace

// No server call happens here; `source` is stored as given and its name used for later lookups.
audio::AudioDevicePtr make_source_device(std::shared_ptr<ConnectionKeeper> connection,
                                         SourceInfo source) {
    return std::make_shared<PulseSourceDevice>(std::move(connection), std::move(source));
}

// Only the keeper is stored; nothing is asked of the server until one of the device's methods
// runs.
audio::AudioDevicePtr make_default_source_device(std::shared_ptr<ConnectionKeeper> connection) {
    return std::make_shared<PulseDefaultSourceDevice>(std::move(connection));
}

} // namespace quillon::pulse
