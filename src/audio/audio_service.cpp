#include "audio/audio_service.h"

#include <mutex>
#include <utility>

namespace quillon::audio {
namespace {

struct DefaultService {
    std::mutex mutex;
    AudioServicePtr installed;
    AudioServicePtr platform;
};

DefaultService& default_service() {
    static DefaultService instance;
    return instance;
}

} // namespace

AudioServicePtr default_audio_service() {
    auto& slot = default_service();
    std::lock_guard lock(slot.mutex);
    if (slot.installed)
        return slot.installed;
    // Made on first use, so a program that never records never talks to the sound server.
    if (!slot.platform)
        slot.platform = make_platform_audio_service();
    return slot.platform;
}

void set_default_audio_service(AudioServicePtr service) {
    auto& slot = default_service();
    std::lock_guard lock(slot.mutex);
    slot.installed = std::move(service);
}

} // namespace quillon::audio
