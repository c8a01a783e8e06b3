#pragma once

// Characters beyond ASCII written as JSON escapes, for JSON text that must be ASCII only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::util {
namespace detail {

inline void append_escape(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    char escape[6] = {'\\',
                      'u',
                      kHex[(unit >> 12) & 0xF],
                      kHex[(unit >> 8) & 0xF],
                      kHex[(unit >> 4) & 0xF],
                      kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// The code point of the UTF-8 sequence at `text[i]` (advancing `i` past it), or U+FFFD for a
// byte that starts no valid sequence (advancing by one).
inline std::uint32_t decode_utf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return point;
}

} // namespace detail

// Appends the character whose UTF-8 sequence starts at `text[i]` as \uXXXX (a surrogate pair
// beyond U+FFFF) and gives the index after it; a byte that starts no valid sequence is written
// as U+FFFD and passed by one.
inline std::size_t append_escaped_character(std::string& out, std::string_view text,
                                            std::size_t i) {
    std::uint32_t point = detail::decode_utf8(text, i);
    if (point >= 0x10000) {
        point -= 0x10000;
        detail::append_escape(out, 0xD800 + (point >> 10));
        detail::append_escape(out, 0xDC00 + (point & 0x3FF));
    } else {
        detail::append_escape(out, point);
    }
    return i;
}

} // namespace quillon::util
