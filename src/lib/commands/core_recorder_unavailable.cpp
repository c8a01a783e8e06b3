// Stands in while the core's QuillonApp has no recorder operations yet (commands.cmake picks
// this file or core_recorder.cpp): there is no recorder to change or to monitor.

#include "lib/commands/core_recorder.h"

namespace quillon::commands {

Result<RecorderSwap> reinit_recorder(SharedQuillonApp&, const std::optional<std::string>&, bool) {
    return fail("The dictation core is not part of this build");
}

Result<SharedAudioLevel> start_mic_monitoring(SharedQuillonApp&) {
    return fail("Recorder not initialized");
}

void stop_mic_monitoring(SharedQuillonApp&) {}

} // namespace quillon::commands
