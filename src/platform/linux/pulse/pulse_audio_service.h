#pragma once

// The audio service on the PulseAudio client API (PipeWire serves the same API). Every source
// counts as an input device, monitors of outputs included; its name is its description, the
// name the sound settings show. The default input device is not one source but the server's
// default of the moment, looked up anew by every stream. Queries and streams share one connection,
// kept for the service's life; when the sound server restarts, the next query or stream opens a new
// one.

#include "audio/audio_service.h"

#include <memory>

namespace quillon::pulse {

class ConnectionKeeper;

class PulseAudioService final : public audio::AudioService {
public:
    PulseAudioService();
    ~PulseAudioService() override;
    std::shared_ptr<audio::AudioHost> default_host() override;

private:
    std::shared_ptr<ConnectionKeeper> m_connection;
};

} // namespace quillon::pulse
