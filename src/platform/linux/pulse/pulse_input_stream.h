#pragma once

// A record stream on one source, on the audio service's shared connection. Every stream of the
// connection delivers on its main loop's one thread, so a data callback must be quick: the
// recorder's copy a buffer's samples and return.

#include "audio/audio_service.h"
#include "platform/linux/pulse/frame_assembler.h"
#include "platform/linux/pulse/pulse_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <pulse/stream.h>
#include <string>
#include <vector>

namespace quillon::pulse {

class PulseInputStream final : public audio::InputStream {
public:
    // Connects a corked record stream to `source` (no data flows before `play`), or without
    // one to whatever source the server picks for it now, its default. Either way the stream
    // delivers `config` and `format`, converted by the server. The stream is not moved
    // elsewhere, not even when its source goes away: it fails and reports to `on_error`.
    // `device_name` names the device in messages.
    static Result<std::unique_ptr<audio::InputStream>>
    create(std::shared_ptr<PulseConnection> connection, const std::optional<std::string>& source,
           const std::string& device_name, const audio::StreamConfig& config,
           audio::SampleFormat format, audio::DataCallback on_data, audio::ErrorCallback on_error);
    ~PulseInputStream() override;

    Result<void> play() override;

private:
    PulseInputStream() = default;
    void readable();
    void state_changed();
    void report(const std::string& message);
    void deliver(const std::uint8_t* data, std::size_t bytes);

    std::shared_ptr<PulseConnection> m_connection;
    std::uint64_t m_failure_handler = 0;
    pa_stream* m_stream = nullptr;
    std::string m_device_name;
    audio::SampleFormat m_format = audio::SampleFormat::F32;
    audio::DataCallback m_on_data;
    audio::ErrorCallback m_on_error;
    bool m_ready = false;
    bool m_reported = false;
    FrameAssembler m_frames{1};
};

} // namespace quillon::pulse
