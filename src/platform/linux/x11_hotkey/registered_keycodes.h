#pragma once

// The X keycode that the registered hot key's grab is on, for code that must know whether the
// user is holding that key (the paste waits for it).

#include "system/hotkey_manager_cell.h"

#include <vector>

namespace quillon::x11 {

// The keycode of the key (not the modifiers) of the hot key held by `cell`; empty when the cell
// holds no hot key or its key has no keycode. Takes the cell's lock.
std::vector<unsigned> registered_hotkey_keycodes(HotkeyManagerCell& cell);

} // namespace quillon::x11
