#pragma once

// The names of the input devices, for the device list of the pages.

#include "audio/audio_service.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace quillon::audio {

// Names of the devices that offer input, in the host's order, duplicates kept; a device whose
// name cannot be read is left out. Fails with "Failed to enumerate input devices".
Result<std::vector<std::string>> list_input_device_names(AudioService& service);
// The same on the process-wide service.
Result<std::vector<std::string>> list_input_device_names();

} // namespace quillon::audio
