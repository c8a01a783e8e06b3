/*
 * Lists the names of a service's input-capable devices in host order, skipping null devices and
 * any whose name cannot be read; the overload without a service uses the process-wide one.
 */
#include "audio/input_devices.h"

namespace quillon::audio {

Result<std::vector<std::string>> list_input_device_names(AudioService& service) {
    auto devices = service.default_host()->devices();
    if (!devices)
        return fail("Failed to enumerate input devices");
    std::vector<std::string> names;
    for (const auto& device : devices.value()) {
        if (!device || !device->supports_input())
            continue;
        if (auto name = device->name())
            names.push_back(std::move(name).value());
    }
    return names;
}

Result<std::vector<std::string>> list_input_device_names() {
    return list_input_device_names(*default_audio_service());
}

} // namespace quillon::audio
