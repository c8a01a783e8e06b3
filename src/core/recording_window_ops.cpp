#include "core/recording_window_ops.h"

namespace quillon {

Result<void> show_recording_window(AppHandle& app) {
    if (!app.has_window(kRecordingWindowLabel))
        return ok();
    // The page must be reset before it becomes visible, so it never flashes the last timer.
    (void)app.emit("recording_reset", nullptr);
    return app.show_window(kRecordingWindowLabel);
}

void close_recording_window(AppHandle& app) {
    if (!app.has_window(kRecordingWindowLabel))
        return;
    (void)app.hide_window(kRecordingWindowLabel);
}

} // namespace quillon
