#include "shell/reply_value.h"

#include "util/json_escape.h"

#include <string_view>

namespace quillon::shell {
namespace {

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
        i = util::append_escaped_character(out, text, i);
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

ReplyValue ReplyValue::from_ascii_text(std::string json) {
    ReplyValue value;
    value.m_text = std::move(json);
    return value;
}

} // namespace quillon::shell
