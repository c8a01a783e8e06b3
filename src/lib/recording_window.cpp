#include "lib/recording_window.h"

#include "log/logging.h"
#include "shell/shell_app.h"

namespace quillon {

WindowPosition recording_window_position(std::optional<double> logical_width,
                                         std::optional<double> logical_height) {
    if (!logical_width || !logical_height)
        return {};
    WindowPosition position;
    position.x = static_cast<int>((*logical_width - kRecordingWindowWidth) / 2);
    // The product is taken in 32-bit float: 0.82f x 900 lands exactly on 738.
    position.y = static_cast<int>(static_cast<float>(*logical_height) * 0.82f);
    return position;
}

Result<void> create_recording_window(shell::ShellApp& app) {
    logging::logger("quillon_lib")->info("Pre-creating recording window (hidden)");
    std::optional<double> width, height;
    if (auto monitor = app.primary_monitor()) {
        width = monitor->logical_width;
        height = monitor->logical_height;
    }
    auto position = recording_window_position(width, height);

    shell::WindowOptions options;
    options.label = "recording";
    options.page = "recording.html";
    options.title = "Recording";
    options.width = kRecordingWindowWidth;
    options.height = kRecordingWindowHeight;
    options.x = position.x;
    options.y = position.y;
    options.visible = false;
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    // Above everything (a fullscreen application too), in no task bar, never asking for
    // attention and always at its place: no window manager handles it.
    options.on_screen_display = true;
    options.transparent = true;
    options.pill_margin = kRecordingPillMargin;
    // Showing the overlay must leave the keyboard focus where the user dictates into; a paste
    // into the overlay would lose the transcript.
    options.focus = false;
    options.disable_lcd_text = true;
    return app.create_window(options);
}

} // namespace quillon
