/*
 * Wraps the QuillonApp recorder operations for the audio commands, taking the shared app's mutex
 * for each call and failing with "Recorder not initialized" when no app is set. Starting the new
 * level stream inside the reinit's hold of the mutex means no other call sees the new recorder
 * before its level exists.
 */
#include "lib/commands/core_recorder.h"

#include "core/app.h"

#include <mutex>

namespace quillon::commands {

Result<RecorderSwap> reinit_recorder(SharedQuillonApp& shared,
                                     const std::optional<std::string>& device,
                                     bool carry_monitoring) {
    std::lock_guard lock(shared.mutex);
    if (!shared.app)
        return fail("Recorder not initialized");
    // A failed reinit returns here, before any level stream is asked for.
    QTRY(shared.app->reinit_recorder(device));
    RecorderSwap swap;
    if (carry_monitoring)
        swap.level = shared.app->start_mic_monitoring();
    return swap;
}

Result<SharedAudioLevel> start_mic_monitoring(SharedQuillonApp& shared) {
    std::lock_guard lock(shared.mutex);
    if (!shared.app)
        return fail("Recorder not initialized");
    return shared.app->start_mic_monitoring();
}

void stop_mic_monitoring(SharedQuillonApp& shared) {
    std::lock_guard lock(shared.mutex);
    if (shared.app)
        shared.app->stop_mic_monitoring();
}

} // namespace quillon::commands
