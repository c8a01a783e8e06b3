#pragma once

// Conversions between our UTF-8 text and what X11 clients exchange: the STRING target is
// ISO Latin-1 by convention, and keys are named by keysyms.

#include "system/input_backend.h"

#include <string>
#include <string_view>

namespace quillon::x11 {

// Characters beyond Latin-1 (and malformed UTF-8) become '?'.
std::string utf8_to_latin1(std::string_view text);
std::string latin1_to_utf8(std::string_view text);

// The keysym of a key: Control_L, Super_L, Shift_L, Insert, or the keysym that types the character;
// 0 (NoSymbol) when there is none. A plain integer so this header needs no X header, whose macros
// clash.
unsigned long keysym_for(const Key& key);

} // namespace quillon::x11
