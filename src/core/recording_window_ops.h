#pragma once

// The core's two operations on the recording overlay, labelled "recording". The shell builds
// the window once at start-up; from then on it is only shown and hidden.

#include "core/app_handle.h"
#include "util/result.h"

namespace quillon {

inline constexpr const char* kRecordingWindowLabel = "recording";

// Emits "recording_reset" (the page resets its timer and bars), then shows the window.
// Without the window it does nothing.
Result<void> show_recording_window(AppHandle& app);

// Hides the window; a failure is ignored. Without the window it does nothing.
void close_recording_window(AppHandle& app);

} // namespace quillon
