#pragma once

// A saved hot-key text as the pages show it on their key caps: "Ctrl+Shift+KeyV" reads
// "Ctrl+Shift+V", "Alt+Digit1" "Alt+1", "Ctrl+Numpad5" "Ctrl+Num5", "Ctrl+Slash" "Ctrl+/".
// Messages name the hot key this way, so the user finds in them what the Home page shows.

#include <string>
#include <string_view>

namespace quillon::hotkey {

std::string shown_text(std::string_view saved);

} // namespace quillon::hotkey
