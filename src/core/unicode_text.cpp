/*
 * Trims Unicode white space from both ends of a UTF-8 string and counts its code points. The trim
 * decodes one code point at a time and stops at the first one that is malformed or not white
 * space. From the back it first walks over continuation bytes to find where each code point
 * starts. count_chars counts every byte that is not a continuation byte.
 */
#include "core/unicode_text.h"

#include <cstdint>
#include <optional>

namespace quillon::text {
namespace {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `pos`; nothing for a malformed sequence.
std::optional<std::uint32_t> decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::uint32_t c;
    if (b0 < 0x80) {
        len = 1;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the string counts as malformed, which stops the trim
    // there.
    if (pos + len > s.size())
        return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 80 A8 gives 0x02, then 0x80, then 0x2028, which
        // is_white_space accepts.
        c = (c << 6) | (b & 0x3F);
    }
    return c;
}

} // namespace

std::string trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        auto c = decode_at(s, begin, len);
        if (!c || !is_white_space(*c))
            break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over bytes of the form 10xxxxxx to the lead byte; for a trailing C3 A9, start
        // lands on the C3.
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        std::size_t len = 0;
        auto c = decode_at(s, start, len);
        // The check start + len != end catches a lead byte whose length does not end exactly at
        // end, so a stray continuation byte stops the trim instead of being cut off.
        if (!c || start + len != end || !is_white_space(*c))
            break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char b : s)
        if ((b & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace quillon::text
