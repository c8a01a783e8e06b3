#pragma once

// The body of the `set_hotkey` command of the bridge.

#include "core/app_handle.h"
#include "system/hotkey_manager_cell.h"
#include "util/result.h"

#include <string>

namespace quillon {

// Registers `hotkey_text` in place of the current hot key and, once that succeeded, saves it as
// `hotkey` in settings.json. The error message is the text the page shows: "HotkeyManager not
// initialized", a parse error, "Failed to unregister old hotkey", "Failed to register hotkey",
// or the settings record's save error (the new hot key then stays registered all the same).
Result<void> set_hotkey(const AppHandle& app, const std::string& hotkey_text,
                        HotkeyManagerCell& cell = HOTKEY_MANAGER);

} // namespace quillon
