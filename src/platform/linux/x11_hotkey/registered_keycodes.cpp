#include "platform/linux/x11_hotkey/registered_keycodes.h"

#include "platform/linux/x11_hotkey/evdev_codes.h"

namespace quillon::x11 {

std::vector<unsigned> registered_hotkey_keycodes(HotkeyManagerCell& cell) {
    if (!cell.is_set())
        return {};
    const auto current =
        cell.with_manager([](HotkeyManager& manager) { return manager.current_hotkey(); });
    if (!current)
        return {};
    // The grab uses the same keycode, so this is the key whose release X reports as ours.
    const auto evdev = evdev_code(current->key);
    if (!evdev)
        return {};
    return {x_keycode_of(*evdev)};
}

} // namespace quillon::x11
