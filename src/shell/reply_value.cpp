#include "shell/reply_value.h"

#include <cstdint>
#include <string_view>

namespace quillon::shell {
namespace {

void append_escape(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0xF];
}

// The code point of the UTF-8 sequence at `text[i]` (advancing `i` past it), or U+FFFD for a
// byte that starts no valid sequence (advancing by one).
std::uint32_t decode(std::string_view text, std::size_t& i) {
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

// Outside strings JSON text is ASCII, so every non-ASCII byte stands inside a string, where an
// escape means the same character.
std::string to_ascii(std::string text) {
    std::size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) < 0x80)
        ++first;
    if (first == text.size())
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    out.append(text, 0, first);
    for (std::size_t i = first; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        std::uint32_t point = decode(text, i);
        if (point >= 0x10000) {
            point -= 0x10000;
            append_escape(out, 0xD800 + (point >> 10));
            append_escape(out, 0xDC00 + (point & 0x3FF));
        } else {
            append_escape(out, point);
        }
    }
    return out;
}

} // namespace

// Compact and ASCII only: the web view takes ASCII text over as it is, while any other character
// makes it convert the whole text (many megabytes for a long history) to UTF-16 first. Text that
// is not valid UTF-8 gets replacement characters rather than failing the answer.
ReplyValue::ReplyValue(const nlohmann::json& value)
    : m_text(value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)) {}

ReplyValue::ReplyValue(const nlohmann::ordered_json& value)
    : m_text(value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace)) {}

ReplyValue ReplyValue::from_text(std::string json) {
    ReplyValue value;
    value.m_text = to_ascii(std::move(json));
    return value;
}

} // namespace quillon::shell
