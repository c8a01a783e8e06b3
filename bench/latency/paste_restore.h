#pragma once

// The "apps" path of the latency bench: pastes through the X11 input backend into real
// applications on a display of their own with a window manager, timing the keystroke (Ctrl
// going up) to the restore of the earlier clipboard text, per application.

namespace quillon::bench {

// Runs `pastes` pastes per application; re-runs this program on a display of its own with
// openbox when it is not on one yet. The exit status of the run.
int run_apps(int pastes);

} // namespace quillon::bench
