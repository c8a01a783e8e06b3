#pragma once

// What the audio commands need of the core's recorder. Each call takes the QuillonApp mutex
// itself, so the commands never hold it while they touch the mic level thread.

#include "audio/recorder.h"
#include "lib/shared_app_state.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace quillon::commands {

// A recorder swap, and what became of the level when monitoring was to be carried over.
struct RecorderSwap {
    // Set when the caller asked to carry monitoring over: the new recorder's level, or why its
    // level stream could not start.
    std::optional<Result<SharedAudioLevel>> level;
};

// QuillonApp::reinit_recorder; on success and with `carry_monitoring`, also starts the new
// recorder's level stream in the same hold of the mutex. The recorder's error as the error.
Result<RecorderSwap> reinit_recorder(SharedQuillonApp& shared,
                                     const std::optional<std::string>& device,
                                     bool carry_monitoring);

// QuillonApp::start_mic_monitoring: the level handle, or "Recorder not initialized".
Result<SharedAudioLevel> start_mic_monitoring(SharedQuillonApp& shared);

// QuillonApp::stop_mic_monitoring.
void stop_mic_monitoring(SharedQuillonApp& shared);

} // namespace quillon::commands
