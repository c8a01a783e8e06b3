#pragma once

// The body of the `set_hotkey` command of the bridge.

#include "core/app_handle.h"
#include "system/hotkey_manager_cell.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace quillon {

// The error of `set_hotkey` for Ctrl+V: the text input pastes with that very keystroke, so as
// the hot key the grab would swallow every paste.
inline constexpr const char* kPasteShortcutRefused =
    "Ctrl+V is the paste shortcut that Quillon presses to put the text in, so it cannot be the "
    "hotkey; choose another combination";

// Why `set_hotkey` refuses `hotkey_text` before it registers anything: its parse error, or
// `kPasteShortcutRefused`. Success: it is a combination that set_hotkey would try to register.
Result<void> check_hotkey_text(std::string_view hotkey_text);

// The hot key that start-up registers: the saved text, or, when `set_hotkey` would refuse it,
// the default. A refusal is logged with set_hotkey's words and sent to the pages as "error"
// (when there is a handle); settings.json is not touched, so the saved text stays for the user
// to change.
std::string hotkey_for_startup(const std::string& saved, AppHandle* app);

// Registers `hotkey_text` in place of the current hot key and, once that succeeded, saves it as
// `hotkey` in settings.json. The error message is the text the page shows: "HotkeyManager not
// initialized", a parse error, `kPasteShortcutRefused`, "Failed to unregister old hotkey",
// "Failed to register hotkey", or the settings record's save error (the new hot key then stays
// registered all the same). A text that cannot be the hot key leaves the old one registered.
Result<void> set_hotkey(const AppHandle& app, const std::string& hotkey_text,
                        HotkeyManagerCell& cell = HOTKEY_MANAGER);

} // namespace quillon
