#pragma once

namespace quillon {

// Where a hot-key event comes from. The global hot key reports its key going down and coming
// up; the page's trigger_hotkey is one click with no key behind it, so it toggles.
enum class HotkeyAction { Press, Release, Toggle };

} // namespace quillon
