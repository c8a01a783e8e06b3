#pragma once

// The small always-on-top overlay labelled "recording": built once, hidden, at start-up; shown
// at every recording start (after "recording_reset"), hidden when a dictation ends. It lives for
// the whole process.

#include "core/app_handle.h"
#include "core/recording_window_ops.h"
#include "util/result.h"

#include <optional>

namespace quillon {

namespace shell {
class ShellApp;
}

inline constexpr int kRecordingWindowWidth = 280;
inline constexpr int kRecordingWindowHeight = 50;
// The clear margin around the page's pill (recording.html draws it 6 px inside the window).
inline constexpr int kRecordingPillMargin = 6;

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

// Centred horizontally, top edge at 82 % of the screen's height; (0, 0) without a monitor.
// Sizes are logical pixels.
WindowPosition recording_window_position(std::optional<double> logical_width,
                                         std::optional<double> logical_height);

// Main thread. Errors carry the shell's text.
Result<void> create_recording_window(shell::ShellApp& app);

// Showing and hiding belong to the core, which drives them at every recording.

} // namespace quillon
