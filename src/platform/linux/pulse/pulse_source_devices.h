#pragma once

// The input devices of the PulseAudio service: one source by its identity, or the server's
// default source, whichever that is when a stream opens.

#include "audio/audio_service.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_sources.h"

#include <memory>

namespace quillon::pulse {

// The source `source`, named by its description. Its streams open on that source only.
audio::AudioDevicePtr make_source_device(std::shared_ptr<ConnectionKeeper> connection,
                                         SourceInfo source);

// The default source of the moment: every stream opens without a source, so the server puts
// it on its default at that time, and a newly chosen default (a headset plugged in) is the one
// the next stream hears. Name and default configuration are those of the current default.
audio::AudioDevicePtr make_default_source_device(std::shared_ptr<ConnectionKeeper> connection);

} // namespace quillon::pulse
