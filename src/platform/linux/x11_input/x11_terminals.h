#pragma once

// Terminal emulators, and the keystroke that pastes in them. A terminal passes Ctrl+V on to the
// program in it as the byte 0x16 (in a shell: "insert the next key literally"), so Ctrl+V would
// put a ^V where the transcript should go. Every terminal pastes with Shift+Insert: most of
// them the PRIMARY selection, some (konsole) the clipboard, so the paste offers the transcript
// on both. Ctrl+Shift+V, their other paste, is no choice: the user may have it as the hot key,
// whose grab would catch the keystroke.

#include "platform/linux/x11_input/x11_window_class.h"
#include "system/input_backend.h"

#include <optional>
#include <string_view>

namespace quillon::x11 {

// Whether the instance or the class name of WM_CLASS names a terminal emulator we know,
// whatever the case of its letters.
bool is_terminal(const WindowClass& window_class);

// Shift+Insert on PRIMARY and the clipboard for a terminal, Ctrl+V on the clipboard for
// everything else (also when the focused window's class is unknown).
PasteShortcut paste_shortcut_for(const std::optional<WindowClass>& focused);

} // namespace quillon::x11
