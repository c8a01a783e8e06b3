#pragma once

// Which keys of the keyboard are down now that would turn the paste keystroke into another
// shortcut. The server's core keymap is that of the master keyboard, into which every physical
// keyboard and the XTest device feed, so a key held on any of them shows.

#include "platform/linux/x11_input/x11_input_session.h"
#include "util/result.h"

#include <string>
#include <vector>

namespace quillon::x11 {

// Control (when `control_counts`), Shift, Alt, AltGr and Super (by the keysyms of the keys that
// are down, either side), then each of `watched` (X keycodes, the hot key's key) by its keysym's
// name; each name once. Call with the session's lock held.
Result<std::vector<std::string>> held_keys_changing_paste(InputSession& session,
                                                          const std::vector<unsigned>& watched,
                                                          bool control_counts);

} // namespace quillon::x11
