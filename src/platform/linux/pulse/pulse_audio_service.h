#pragma once

// The audio service on the PulseAudio client API (PipeWire serves the same API). Every source
// counts as an input device, monitors of outputs included; its name is its description, the
// name the sound settings show. Each query opens a short connection of its own, so a restarted
// sound server is simply found again by the next query.

#include "audio/audio_service.h"

namespace quillon::pulse {

class PulseAudioService final : public audio::AudioService {
public:
    std::shared_ptr<audio::AudioHost> default_host() override;
};

} // namespace quillon::pulse
