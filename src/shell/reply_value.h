#pragma once

// The value of a call's answer as the page receives it: compact JSON text in ASCII, written once
// where the value is made and carried to the page as it is. Objects keep the key order they were
// built in (ordered values), so a record reaches the page in its file's order; a large list can
// be written straight from its record, without a tree in between.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace quillon::shell {

class ReplyValue {
public:
    ReplyValue() = default; // null
    ReplyValue(const nlohmann::json& value);
    ReplyValue(const nlohmann::ordered_json& value);

    // `json` must be one complete JSON value in UTF-8; it is passed on unchecked, with its
    // characters beyond ASCII written as escapes.
    static ReplyValue from_text(std::string json);
    // `json` is one complete JSON value in ASCII already (characters beyond it as escapes): it
    // is taken as it is, without another pass over it.
    static ReplyValue from_ascii_text(std::string json);

    const std::string& text() const& { return m_text; }
    std::string text() && { return std::move(m_text); }

private:
    std::string m_text = "null";
};

} // namespace quillon::shell
