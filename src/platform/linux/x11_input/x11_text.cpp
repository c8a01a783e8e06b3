/*
 * Converts between UTF-8 and Latin-1, and maps keys to X keysyms. A strict UTF-8 decoder drives
 * the Latin-1 direction and turns malformed or out-of-range input into '?'. The reverse direction
 * needs no decoder, since each Latin-1 byte is its own code point.
 */
#include "platform/linux/x11_input/x11_text.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <optional>

namespace quillon::x11 {

namespace {

// Decodes one code point at `pos` and moves past it; nothing for a malformed sequence (then
// `pos` moves past its first byte only).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    // The caller must ensure pos < text.size(); the lead byte is consumed before anything is
    // checked.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t value;
    char32_t minimum;
    // For example, 0xC3 0xA9 matches 110xxxxx, so value starts at 0x03 and becomes (0x03 << 6) |
    // 0x29 = 0xE9, which is above the 0x80 minimum.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    std::size_t at = pos;
    for (int i = 0; i < extra; ++i, ++at) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    }
    // The minimum rejects overlong forms such as 0xC0 0x80 for NUL. Values past 0x10FFFF and the
    // UTF-16 surrogate range are not characters.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    // pos moves past the continuation bytes only on success. On failure it stays just after the
    // lead byte, so decoding restarts at the next byte.
    pos = at;
    return value;
}

} // namespace

std::string utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto c = next_code_point(text, pos);
        // A truncated sequence such as 0xE2 0x82 gives two '?': one for the lead, and one for the
        // stray continuation byte that follows it.
        out += (c && *c <= 0xFF) ? static_cast<char>(*c) : '?';
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    // Each Latin-1 byte becomes at most two UTF-8 bytes.
    out.reserve(text.size() * 2);
    for (unsigned char byte : text) {
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // For example, 0xE9 becomes 0xC3 (0xC0 | 0xE9 >> 6) followed by 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

unsigned long keysym_for(const Key& key) {
    if (const auto* named = std::get_if<NamedKey>(&key)) {
        switch (*named) {
        case NamedKey::Control:
            return XK_Control_L;
        case NamedKey::Meta:
            return XK_Super_L;
        case NamedKey::Shift:
            return XK_Shift_L;
        case NamedKey::Insert:
            return XK_Insert;
        }
        // This is reached for any NamedKey value the switch does not list.
        return NoSymbol;
    }
    const char32_t c = std::get<char32_t>(key);
    // Latin-1 keysyms are the code points themselves; all others are 0x01000000 + code point.
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))
        return c;
    if (c > 0x10FFFF || c < 0x20)
        return NoSymbol;
    // For example, U+20AC gives 0x010020AC.
    return 0x01000000 | c;
}

} // namespace quillon::x11
