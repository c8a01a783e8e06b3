#pragma once

// A record stream on one source, on a connection of its own so that every stream's callbacks
// run on a thread of their own and a slow consumer of one stream never holds up another.

#include "audio/audio_service.h"
#include "platform/linux/pulse/frame_assembler.h"
#include "platform/linux/pulse/pulse_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <pulse/stream.h>
#include <string>
#include <vector>

namespace quillon::pulse {

class PulseInputStream final : public audio::InputStream {
public:
    // Connects a corked record stream to `source` (no data flows before `play`). The stream is
    // not moved elsewhere when the source goes away: it fails and reports to `on_error`.
    static Result<std::unique_ptr<audio::InputStream>>
    create(const std::string& source, const std::string& device_name,
           const audio::StreamConfig& config, audio::SampleFormat format,
           audio::DataCallback on_data, audio::ErrorCallback on_error);
    ~PulseInputStream() override;

    Result<void> play() override;

private:
    PulseInputStream() = default;
    void readable();
    void state_changed();
    void report(const std::string& message);
    void deliver(const std::uint8_t* data, std::size_t bytes);

    std::unique_ptr<PulseConnection> m_connection;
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
