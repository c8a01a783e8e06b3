// Showing and hiding the overlay, for builds whose core does not define them itself (the core
// calls them and sits below this library).

#include "lib/recording_window.h"

namespace quillon {

Result<void> show_recording_window(AppHandle& app) {
    if (!app.has_window("recording"))
        return ok();
    // The page resets its timer and bars on this event; a failed emit does not stop the show.
    (void)app.emit("recording_reset", nullptr);
    return app.show_window("recording");
}

void close_recording_window(AppHandle& app) {
    if (!app.has_window("recording"))
        return;
    (void)app.hide_window("recording");
}

} // namespace quillon
