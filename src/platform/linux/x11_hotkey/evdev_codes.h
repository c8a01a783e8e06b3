#pragma once

// W3C key codes to Linux evdev key codes, which X servers with the evdev or libinput driver
// (and Xvfb's default keymap) use as keycode - 8.

#include "system/hotkey_keys.h"

#include <optional>

namespace quillon::x11 {

// nullopt for keys that have no evdev code (F25 and above, Fn, the phone-pad keys, ...).
std::optional<unsigned> evdev_code(hotkey::Code code);

// The X keycode of an evdev code.
constexpr unsigned x_keycode_of(unsigned evdev) {
    return evdev + 8;
}

} // namespace quillon::x11
